// The service worker of ZORAX: keeps the site's files in the browser, so
// that after the first visit the game starts without the network and can be
// added to a home screen. Each build has its own version, made from its
// files: a new build is a new worker, which on the player's next visit takes
// the new files into a cache of its own and throws the old one away.
//
// The worker knows the SHA-256 of every file of its build and keeps a set
// only when every file matches: a visit during a deploy, which may get half
// the old build and half the new, keeps nothing and tries again next time
// (the old worker and its files stay meanwhile). The page itself comes from
// the network while there is one, so a new build is seen at once, and from
// the kept files offline. Cache names carry the worker's folder: two copies
// of the game on one site keep their files apart.
'use strict';

var VERSION = '@ZX_SITE_VERSION@';
var FILES = {
@ZX_SITE_FILES@};
var PREFIX = 'zorax ' + self.registration.scope + ' ';
var CACHE = PREFIX + VERSION;

function hex(buffer) {
  var bytes = new Uint8Array(buffer), text = '';
  for (var i = 0; i < bytes.length; ++i) text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
  return text;
}

// The file from the server itself (not the browser's HTTP cache), checked
// against its hash.
function fetchChecked(name) {
  return fetch(new Request(name, {cache: 'reload'})).then(function (response) {
    if (!response.ok) throw new Error(name + ': ' + response.status);
    return response.clone().arrayBuffer().then(function (body) {
      return crypto.subtle.digest('SHA-256', body);
    }).then(function (digest) {
      if (hex(digest) !== FILES[name]) throw new Error(name + ' is not the file of this build');
      return response;
    });
  });
}

self.addEventListener('install', function (event) {
  var names = Object.keys(FILES);
  event.waitUntil(
    Promise.all(names.map(fetchChecked))
      .then(function (responses) {
        return caches.open(CACHE).then(function (cache) {
          return Promise.all(names.map(function (name, i) {
            return cache.put(name, responses[i]);
          }));
        });
      })
      .catch(function (error) {
        // Nothing half kept: this worker is refused, the one before stays.
        return caches.delete(CACHE).then(function () {
          throw error;
        });
      })
      .then(function () {
        return self.skipWaiting();
      }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches.keys()
      .then(function (names) {
        return Promise.all(names.filter(function (name) {
          return name.indexOf(PREFIX) === 0 && name !== CACHE;
        }).map(function (name) {
          return caches.delete(name);
        }));
      })
      .then(function () {
        return self.clients.claim();
      }));
});

// The page (any address in the site's folder): the network first, the kept
// page offline. The site's other files come from the kept set; anything
// else from the network.
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') {
    event.respondWith(
      fetch(request).catch(function () {
        return caches.open(CACHE).then(function (cache) {
          return cache.match('index.html');
        }).then(function (kept) {
          return kept || Response.error();
        });
      }));
    return;
  }
  event.respondWith(
    caches.open(CACHE).then(function (cache) {
      return cache.match(request, {ignoreSearch: true});
    }).then(function (kept) {
      return kept || fetch(request);
    }));
});
