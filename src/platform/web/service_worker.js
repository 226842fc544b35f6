// The service worker of ZORAX: keeps the site's files in the browser, so
// that after the first visit the game starts without the network and can be
// added to a home screen. Each build has its own version, made from its
// files: a new build is a new worker, which on the player's next visit takes
// the new files into a cache of its own and throws the old one away.
'use strict';

var VERSION = '@ZX_SITE_VERSION@';
var CACHE = 'zorax-' + VERSION;
var FILES = ['index.html', 'runs.js', 'runs.css', 'zorax.js', 'zorax.wasm', 'zorax.webmanifest', 'zorax-192.png', 'zorax-512.png'];

self.addEventListener('install', function (event) {
  event.waitUntil(
    caches.open(CACHE)
      .then(function (cache) {
        // From the server itself, not from the browser's HTTP cache.
        return cache.addAll(FILES.map(function (name) {
          return new Request(name, {cache: 'reload'});
        }));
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
          return name.indexOf('zorax-') === 0 && name !== CACHE;
        }).map(function (name) {
          return caches.delete(name);
        }));
      })
      .then(function () {
        return self.clients.claim();
      }));
});

// The site's own files come from the cache (the page itself for any address
// in the site's folder); anything else from the network.
self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.open(CACHE).then(function (cache) {
      return cache.match(request.mode === 'navigate' ? 'index.html' : request, {ignoreSearch: true})
        .then(function (kept) {
          return kept || fetch(request);
        });
    }));
});
