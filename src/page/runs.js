// The page's runs: every session's recording (the same .zrec bytes the
// desktop writes) kept in IndexedDB block by block as it is written, the 20
// latest with a game played and those whose high-score row is still in
// ZORAX.SCO; the Runs panel beside the game's picture (a dialog that holds
// the game while it is open: a list with Watch and Download, a file to open,
// a dropped file); index.html?replay=URL; and, on a page served by a score
// server, Submit for a run with a finished game in a high-score table (the
// run being played and one cut off too) and for an opened file. The program
// calls in through the ZXRuns functions below (web_runs.cpp).
'use strict';

var ZXRuns = {
  keep: 20,
  enabled: new URLSearchParams(location.search).get('record') !== '0',
  frames: null,       // with ?trace: the CRC-32 of each picture of a watched run (for the tests)
  db: null,
  dbReady: null,      // a promise of the database (null when the browser gives none)
  current: null,      // the run being recorded: {id, seq}
  pending: null,      // a recording to watch: {bytes, label}
  loading: false,     // ?replay= is still fetching
  stopRequested: false,
  watching: false,
  writes: 0,          // writes to IndexedDB not yet done (the tests wait for them)
  panel: null,
  button: null,
  list: null,
  bar: null,
  server: null,       // the score server's root ('/') when the page came from one
  submissions: {},    // run id -> {state, text, link} of a run sent to the server
  names: {},          // run id -> the name typed in the panel for it
  opened: null,       // a file opened in the panel: {id, label, bytes}
  checking: 0,        // the recording being checked before a watch (a newer one replaces it)
  maxBytes: 64 * 1024 * 1024,  // the largest recording the page takes
  liveTime: 60000,    // without Web Locks: a run written to this recently may be another tab's

  // -------------------------------------------------------------------------
  // The store: 'runs' (one record a run: id, start, length, games, complete)
  // and 'blocks' (the recording's bytes, in order, keyed [id, seq]).

  open: function () {
    ZXRuns.dbReady = new Promise(function (resolve) {
      var request;
      try {
        request = indexedDB.open('zorax-runs', 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = function () {
        var db = request.result;
        db.createObjectStore('runs', {keyPath: 'id'});
        db.createObjectStore('blocks', {keyPath: ['id', 'seq']});
      };
      request.onsuccess = function () {
        ZXRuns.db = request.result;
        resolve(ZXRuns.db);
      };
      request.onerror = function () {
        console.warn('ZORAX: no runs are kept in this browser:', request.error);
        resolve(null);
      };
    });
    return ZXRuns.dbReady;
  },

  // One write; failures (storage full, a private window) drop it with a
  // word in the console and never stop the game.
  write: function (store, value) {
    ZXRuns.writes++;
    ZXRuns.dbReady.then(function (db) {
      if (!db) {
        ZXRuns.writes--;
        return;
      }
      try {
        var t = db.transaction(store, 'readwrite');
        t.objectStore(store).put(value);
        t.oncomplete = function () {
          ZXRuns.writes--;
        };
        t.onerror = t.onabort = function () {
          ZXRuns.writes--;
          console.warn('ZORAX: a run was not kept:', t.error);
        };
      } catch (e) {
        ZXRuns.writes--;
        console.warn('ZORAX: a run was not kept:', e);
      }
    });
  },

  all: function () {
    return ZXRuns.dbReady.then(function (db) {
      if (!db) return [];
      return new Promise(function (resolve) {
        var request = db.transaction('runs').objectStore('runs').getAll();
        request.onsuccess = function () {
          var runs = request.result || [];
          runs.sort(function (a, b) {
            return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
          });
          resolve(runs);
        };
        request.onerror = function () {
          resolve([]);
        };
      });
    });
  },

  // A run's whole file, as one Uint8Array.
  file: function (id) {
    return ZXRuns.dbReady.then(function (db) {
      return new Promise(function (resolve, reject) {
        var range = IDBKeyRange.bound([id, 0], [id, Infinity]);
        var request = db.transaction('blocks').objectStore('blocks').getAll(range);
        request.onsuccess = function () {
          var blocks = request.result || [];
          var size = 0;
          blocks.forEach(function (b) {
            size += b.bytes.length;
          });
          var bytes = new Uint8Array(size), at = 0;
          blocks.forEach(function (b) {
            bytes.set(b.bytes, at);
            at += b.bytes.length;
          });
          resolve(bytes);
        };
        request.onerror = function () {
          reject(request.error);
        };
      });
    });
  },

  remove: function (id) {
    ZXRuns.writes++;
    ZXRuns.dbReady.then(function (db) {
      if (!db) {
        ZXRuns.writes--;
        return;
      }
      var t = db.transaction(['runs', 'blocks'], 'readwrite');
      t.objectStore('runs').delete(id);
      t.objectStore('blocks').delete(IDBKeyRange.bound([id, 0], [id, Infinity]));
      t.oncomplete = t.onerror = t.onabort = function () {
        ZXRuns.writes--;
      };
    });
  },

  // Whether ZORAX.SCO still holds the row a game entered: its time stamp,
  // its points and the name typed, one line after the other.
  rowStillIn: function (lines, game) {
    if (!(game.row >= 0)) return false;
    for (var i = 0; i + 2 < lines.length; i++) {
      if (lines[i] === game.stamp.trim() && lines[i + 2] === game.name.trim() &&
          parseInt(lines[i + 1], 10) === game.score) return true;
    }
    return false;
  },

  // ZORAX.SCO as lines, for rowStillIn.
  scoreLines: function () {
    var scores = window.zorax ? window.zorax.readDataFile('ZORAX.SCO') || '' : '';
    return scores.split('\n').map(function (l) {
      return l.trim();
    });
  },

  // A game's high-score row counts once its name is in ZORAX.SCO (typed and
  // saved), or once its run has ended.
  rowShown: function (run, game, lines) {
    return game.row >= 0 && (run.complete || game.named || ZXRuns.rowStillIn(lines, game));
  },

  // The runs being recorded now, by this page or another tab of the game:
  // each holds a Web Lock named after it while it records. Without Web
  // Locks, a run written to in the last minute counts as being recorded.
  liveRuns: function (runs) {
    var live = {};
    if (ZXRuns.current && ZXRuns.current.id) live[ZXRuns.current.id] = true;
    var byTime = function () {
      runs.forEach(function (r) {
        if (!r.complete && Date.now() - (r.updated || 0) < ZXRuns.liveTime) live[r.id] = true;
      });
      return live;
    };
    if (!navigator.locks || !navigator.locks.query) return Promise.resolve(byTime());
    return navigator.locks.query().then(function (state) {
      (state.held || []).forEach(function (lock) {
        if (lock.name.indexOf('zorax-run:') === 0) live[lock.name.slice(10)] = true;
      });
      return live;
    }, byTime);
  },

  // Kept: the runs being recorded, the 19 latest others with a game played
  // (with the one starting now, 20), and older ones with a row still in a
  // table. Runs without a game are not kept.
  prune: function (runs) {
    var lines = ZXRuns.scoreLines();
    return ZXRuns.liveRuns(runs).then(function (live) {
      var played = 0;
      runs.forEach(function (run) {
        if (live[run.id]) return;
        var games = run.games || [];
        if (games.length > 0 && played < ZXRuns.keep - 1) {
          ++played;
          return;
        }
        var kept = games.some(function (g) {
          return ZXRuns.rowStillIn(lines, g);
        });
        if (!kept) ZXRuns.remove(run.id);
      });
    });
  },

  // "2026-12-13_10-42-05" for a start at this local time (the desktop's
  // names), with "-2"... for a second one in the same second.
  name: function (startedAt, taken) {
    var d = new Date(startedAt);
    var two = function (n) {
      return (n < 10 ? '0' : '') + n;
    };
    var id = d.getUTCFullYear() + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) + '_' +
             two(d.getUTCHours()) + '-' + two(d.getUTCMinutes()) + '-' + two(d.getUTCSeconds());
    var name = id;
    for (var n = 2; taken[name]; n++) name = id + '-' + n;
    return name;
  },

  // -------------------------------------------------------------------------
  // Calls from the program.

  started: function (startedAt) {
    var run = {id: null, seq: 0, startedAt: startedAt, queue: []};
    ZXRuns.current = run;
    ZXRuns.writes++;
    ZXRuns.all().then(function (runs) {
      var taken = {};
      runs.forEach(function (r) {
        taken[r.id] = true;
      });
      run.id = ZXRuns.name(startedAt, taken);
      // Held while this page records the run: no other tab prunes it.
      if (navigator.locks && navigator.locks.request) {
        navigator.locks.request('zorax-run:' + run.id, function () {
          return new Promise(function (resolve) {
            run.unlock = resolve;
          });
        }).catch(function () {
        });
      }
      ZXRuns.write('runs', {id: run.id, startedAt: startedAt, micros: 0, games: [], complete: false,
                            updated: Date.now()});
      run.queue.forEach(function (q) {
        q();
      });
      run.queue = null;
      ZXRuns.writes--;
      ZXRuns.prune(runs);
      ZXRuns.refresh();
    });
  },

  // Until the run has its name, what comes is queued in order.
  later: function (run, what) {
    if (run.queue) run.queue.push(what); else what();
  },

  bytes: function (bytes) {
    var run = ZXRuns.current;
    if (!run) return;
    var seq = run.seq++;
    ZXRuns.later(run, function () {
      ZXRuns.write('blocks', {id: run.id, seq: seq, bytes: bytes});
    });
  },

  // What the run held at its last block. A game whose high-score row is in
  // ZORAX.SCO has its name typed and saved (named): from then on the run can
  // be sent, also while it goes on, or cut off.
  summary: function (micros, gamesJson, complete) {
    var run = ZXRuns.current;
    if (!run) return;
    var games = [];
    try {
      games = JSON.parse(gamesJson);
    } catch (e) {
    }
    var lines = ZXRuns.scoreLines();
    run.named = run.named || [];
    games.forEach(function (g, i) {
      if (g.row >= 0 && (run.named[i] || ZXRuns.rowStillIn(lines, g))) g.named = run.named[i] = true;
    });
    ZXRuns.later(run, function () {
      if (complete) {
        if (run.unlock) run.unlock();
        if (ZXRuns.current === run) ZXRuns.current = null;
      }
      // A session without a game is not kept.
      if (complete && games.length === 0) {
        ZXRuns.remove(run.id);
      } else {
        ZXRuns.write('runs', {id: run.id, startedAt: run.startedAt, micros: micros, games: games,
                              complete: complete, updated: Date.now()});
      }
      ZXRuns.refresh();
    });
  },

  // 1: a recording waits; 2: one is being fetched; 0: none.
  watchPending: function () {
    return ZXRuns.pending ? 1 : ZXRuns.loading ? 2 : 0;
  },

  watchState: function (watching) {
    ZXRuns.watching = watching;
    if (watching && new URLSearchParams(location.search).has('trace')) ZXRuns.frames = [];
    // Before the first click the overlay stays and says what a click does
    // now; afterwards a watch hides it.
    var overlay = typeof ZX !== 'undefined' && ZX.overlay;
    if (overlay && overlay.dataset.state === 'start' && !overlay.hidden) ZX.showOverlay('start', ZX.startInvitation());
    else if (overlay && watching) overlay.hidden = true;
    document.body.classList.toggle('zx-watching', watching);
    if (ZXRuns.stopButton) ZXRuns.stopButton.hidden = !watching;
  },

  message: function (text) {
    ZXRuns.bar.textContent = text;
    ZXRuns.bar.hidden = !text;
  },

  // -------------------------------------------------------------------------
  // Watching: the recording is read through first, while the game plays on
  // (or stands still under the panel); one that cannot be watched gets its
  // one line and stops nothing. Then the bytes go to the program, which ends
  // the session and plays them.

  // Resolves to '' when `bytes` can be watched, else to the reason.
  check: function (bytes) {
    var token = ++ZXRuns.checking;
    if (bytes.length > ZXRuns.maxBytes) {
      return Promise.resolve('it is larger than ' + (ZXRuns.maxBytes >> 20) + ' MB, more than the page takes');
    }
    return ZXRuns.programReady().then(function () {
      return new Promise(function (resolve) {
        var into = Module['_zx_check_buffer'](bytes.length);
        HEAPU8.set(bytes, into);
        var slice = function () {
          // A newer recording to check replaced this one.
          if (token !== ZXRuns.checking) return resolve(null);
          var state = Module['_zx_check_more'](100000);
          if (state === 0) return setTimeout(slice, 0);
          resolve(state > 0 ? '' : UTF8ToString(Module['_zx_check_message']()));
        };
        slice();
      });
    });
  },

  // The program's functions can be called once it runs.
  programReady: function () {
    return new Promise(function (resolve) {
      var look = function () {
        if (typeof runtimeInitialized !== 'undefined' && runtimeInitialized) resolve();
        else setTimeout(look, 50);
      };
      look();
    });
  },

  // Checks, then watches; `done` (optional) hears whether it was watched.
  watch: function (bytes, label, done) {
    ZXRuns.message('');
    ZXRuns.loading = true;
    ZXRuns.check(bytes).then(function (problem) {
      if (problem === null) return;  // replaced by a newer one
      ZXRuns.loading = false;
      if (problem) {
        ZXRuns.message(label + ': ' + problem);
        if (done) done(false);
        return;
      }
      ZXRuns.pending = {bytes: bytes, label: label};
      ZXRuns.close();
      if (typeof ZX !== 'undefined' && ZX.canvas) ZX.canvas.focus({preventScroll: true});
      if (done) done(true);
    });
  },

  stop: function () {
    if (ZXRuns.watching) ZXRuns.stopRequested = true;
  },

  // A file's bytes, or its one line when it cannot be read.
  readFile: function (file) {
    if (file.size > ZXRuns.maxBytes) {
      ZXRuns.message(file.name + ': it is larger than ' + (ZXRuns.maxBytes >> 20) + ' MB, more than the page takes');
      return Promise.resolve(null);
    }
    return file.arrayBuffer().then(function (buffer) {
      return new Uint8Array(buffer);
    }, function () {
      ZXRuns.message(file.name + ': cannot be read');
      return null;
    });
  },

  // A dropped file is watched at once.
  watchFile: function (file) {
    if (!file) return;
    ZXRuns.readFile(file).then(function (bytes) {
      if (bytes) ZXRuns.watch(bytes, file.name);
    });
  },

  // A file opened in the panel is checked and listed at the top, with Watch
  // and, on a page of a score server, Submit.
  openFile: function (file) {
    if (!file) return;
    ZXRuns.readFile(file).then(function (bytes) {
      if (!bytes) return;
      ZXRuns.message('');
      var token = ZXRuns.checking + 1;
      ZXRuns.check(bytes).then(function (problem) {
        if (problem === null || token !== ZXRuns.checking) return;
        if (problem) {
          ZXRuns.message(file.name + ': ' + problem);
          return;
        }
        ZXRuns.opened = {id: 'file:' + file.name + ':' + bytes.length + ':' + Date.now(), label: file.name,
                         bytes: bytes};
        ZXRuns.refresh(ZXRuns.opened.id + ':watch');
      });
    });
  },

  // Whether `url` is a run this page's score server verified: its own
  // /runs/ID.zrec, which it serves for verified runs alone.
  verifiedHere: function (url) {
    var path = location.pathname, at = path.lastIndexOf('/play/');
    var target;
    try {
      target = new URL(url, location.href);
    } catch (error) {
      return false;
    }
    return target.origin === location.origin &&
           target.pathname === path.slice(0, at + 1) + 'runs/' + target.pathname.split('/').pop() &&
           /^[0-9a-f]{64}\.zrec$/.test(target.pathname.split('/').pop());
  },

  // index.html?replay=URL. On a score server's page (under /play/) Watch
  // plays what the server verified; another address only when the player
  // says so, since nothing has checked that run.
  watchUrl: function (url) {
    var served = location.pathname.lastIndexOf('/play/') >= 0 && /^https?:$/.test(location.protocol);
    if (served && !ZXRuns.verifiedHere(url) &&
        !window.confirm('This run was not verified by this server:\n' + url + '\nWatch it anyway?')) {
      ZXRuns.message(url + ': not played (not a run this server verified)');
      return;
    }
    ZXRuns.loading = true;
    var done = function (text) {
      ZXRuns.loading = false;
      if (text) ZXRuns.message(text);
    };
    fetch(url).then(function (response) {
      if (!response.ok) {
        done(url + ': not found (' + response.status + ' ' + response.statusText + ')');
        return;
      }
      return response.arrayBuffer().then(function (buffer) {
        ZXRuns.watch(new Uint8Array(buffer), url);
      });
    }).catch(function (error) {
      done(url + ': not found (' + error.message + ')');
    });
  },

  // -------------------------------------------------------------------------
  // The score server. A page under /play/ asks its own origin whether a score
  // server is there (its /healthz); elsewhere the page asks nothing. Runs go
  // to it only on the player's click.

  findServer: function () {
    var path = location.pathname, at = path.lastIndexOf('/play/');
    if (at < 0 || !/^https?:$/.test(location.protocol)) return;
    var root = path.slice(0, at + 1);
    fetch(root + 'healthz', {cache: 'no-store'}).then(function (response) {
      if (!response.ok) return;
      return response.text().then(function (text) {
        if (text.trim() !== 'ok') return;
        ZXRuns.server = root;
        ZXRuns.refresh();
      });
    }).catch(function () {
    });
  },

  // The game's rules for a name: at most 14 printable characters.
  cleanName: function (name) {
    var out = '';
    for (var i = 0; i < name.length && out.length < 14; i++) {
      var c = name.charCodeAt(i);
      if (c >= 0x20 && c < 0x7f) out += name[i];
    }
    return out.trim();
  },

  // A run with a finished game in a high-score table, its name typed: ended,
  // still being played, or cut off.
  enteredTable: function (run, lines) {
    return (run.games || []).some(function (g) {
      return g.over !== false && ZXRuns.rowShown(run, g, lines);
    });
  },

  typedName: function (run, lines) {
    var game = (run.games || []).filter(function (g) {
      return ZXRuns.rowShown(run, g, lines) && g.name;
    })[0];
    return game ? ZXRuns.cleanName(game.name) : '';
  },

  verdict: function (id, state) {
    ZXRuns.submissions[id] = state;
    ZXRuns.refresh();
  },

  // Sends the run `id` (its bytes from `getBytes()`, a promise) with the name
  // typed for it, else `typed`.
  submit: function (id, getBytes, typed) {
    var root = ZXRuns.server;
    if (!root) return;
    var name = ZXRuns.cleanName(ZXRuns.names[id] !== undefined ? ZXRuns.names[id] : typed);
    ZXRuns.verdict(id, {state: 'sending', text: 'Sending…'});
    getBytes().then(function (bytes) {
      return fetch(root + 'api/runs' + (name ? '?name=' + encodeURIComponent(name) : ''), {
        method: 'POST', body: bytes, headers: {'Content-Type': 'application/octet-stream'}, cache: 'no-store'});
    }).then(function (response) {
      return response.json().catch(function () {
        return {};
      }).then(function (answer) {
        if (response.status !== 202 || !answer.id) {
          throw new Error(answer.error || response.status + ' ' + response.statusText);
        }
        ZXRuns.verdict(id, {state: 'queued', text: 'Sent; the server is checking it…'});
        ZXRuns.poll(id, answer.id, Date.now());
      });
    }).catch(function (error) {
      ZXRuns.verdict(id, {state: 'failed', text: 'Not sent: ' + error.message});
    });
  },

  typeNames: {'standard': 'Standard', 'target-practice': 'Target Practice',
              'distance-challenge': 'Distance Challenge'},

  // Asks for the verdict every second (for up to ten minutes).
  poll: function (runId, id, since) {
    var root = ZXRuns.server;
    var again = function () {
      if (Date.now() - since > 600000) {
        ZXRuns.verdict(runId, {state: 'queued', text: 'Still waiting for its check; see the high scores later.',
                               link: root});
      } else {
        setTimeout(function () {
          ZXRuns.poll(runId, id, since);
        }, 1000);
      }
    };
    fetch(root + 'api/runs/' + id, {cache: 'no-store'}).then(function (response) {
      if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
      return response.json();
    }).then(function (run) {
      if (run.state === 'verified') {
        var games = (run.games || []).map(function (g) {
          return (ZXRuns.typeNames[g.type] || g.type) + ' ' + g.score + ' "' + g.name + '"';
        });
        ZXRuns.verdict(runId, {state: 'verified', text: 'Verified: ' + games.join('; ') +
                               (run.removed ? ' (removed from the tables)' : ''),
                               link: root + String(run.watch || '').replace(/^\//, '')});
      } else if (run.state === 'rejected') {
        ZXRuns.verdict(runId, {state: 'rejected', text: 'Rejected: ' + run.reason});
      } else if (run.state === 'waiting') {
        // Made by a newer version than the server's: it is checked once the
        // server is upgraded.
        ZXRuns.verdict(runId, {state: 'queued', text: 'Waiting for a newer server: ' + run.reason, link: root});
      } else {
        again();
      }
    }).catch(function () {
      again();
    });
  },

  // -------------------------------------------------------------------------
  // The panel.

  text: function (tag, text, className) {
    var e = document.createElement(tag);
    if (text) e.textContent = text;
    if (className) e.className = className;
    return e;
  },

  length: function (micros) {
    var s = Math.floor(micros / 1e6);
    return Math.floor(s / 60) + ':' + (s % 60 < 10 ? '0' : '') + (s % 60);
  },

  // A control of the list, known again after the list is made anew (the
  // focus stays on it).
  control: function (tag, text, key) {
    var e = ZXRuns.text(tag, text);
    e.dataset.key = key;
    return e;
  },

  refresh: function (focusKey) {
    if (!ZXRuns.list || ZXRuns.panel.hidden) return;
    var focused = document.activeElement;
    if (focusKey === undefined && focused && ZXRuns.list.contains(focused)) focusKey = focused.dataset.key;
    ZXRuns.all().then(function (runs) {
      var list = ZXRuns.list;
      var lines = ZXRuns.scoreLines();
      list.textContent = '';
      if (ZXRuns.opened) list.appendChild(ZXRuns.openedItem(ZXRuns.opened));
      if (runs.length === 0 && !ZXRuns.opened) list.appendChild(ZXRuns.text('li', 'No runs yet.', 'zx-runs-empty'));
      runs.forEach(function (run) {
        list.appendChild(ZXRuns.runItem(run, lines));
      });
      if (focusKey) {
        var again = list.querySelector('[data-key="' + focusKey.replace(/["\\]/g, '\\$&') + '"]');
        if (again && !again.disabled) again.focus({preventScroll: true});
        else if (!ZXRuns.panel.contains(document.activeElement)) ZXRuns.focusFirst();
      }
    });
  },

  runItem: function (run, lines) {
    var item = ZXRuns.text('li');
    item.dataset.run = run.id;
    var recording = ZXRuns.current && ZXRuns.current.id === run.id && !run.complete;
    item.appendChild(ZXRuns.text('div', run.id.replace('_', ' ').replace(/-(\d\d)-(\d\d)(?=$|-)/, ':$1:$2') +
                                        '  ' + ZXRuns.length(run.micros || 0) +
                                        (recording ? ' (recording)' : run.complete ? '' : ' (cut off)'),
                                 'zx-runs-when'));
    // A high-score row shows once its name is typed.
    var games = (run.games || []).map(function (g) {
      return g.row >= 0 && !ZXRuns.rowShown(run, g, lines) && g.plain ? g.plain : g.text;
    });
    item.appendChild(ZXRuns.text('div', games.length ? games.join('; ') : 'no game played', 'zx-runs-games'));
    var actions = ZXRuns.text('div', '', 'zx-runs-actions');
    var watch = ZXRuns.control('button', 'Watch', run.id + ':watch');
    watch.disabled = recording;
    if (recording) watch.title = 'This is the run being played';
    watch.addEventListener('click', function () {
      ZXRuns.file(run.id).then(function (bytes) {
        ZXRuns.watch(bytes, run.id + '.zrec');
      });
    });
    var download = ZXRuns.control('button', 'Download', run.id + ':download');
    download.addEventListener('click', function () {
      ZXRuns.download(run.id);
    });
    actions.appendChild(watch);
    actions.appendChild(download);
    item.appendChild(actions);
    if (ZXRuns.server) {
      if (ZXRuns.enteredTable(run, lines)) {
        ZXRuns.submitControls(run.id, actions, ZXRuns.typedName(run, lines), function () {
          return ZXRuns.file(run.id);
        });
      } else {
        item.appendChild(ZXRuns.text('div', 'Submit comes with a finished game in a high-score table, its name typed.',
                                     'zx-runs-note'));
      }
    }
    ZXRuns.verdictLine(run.id, item);
    return item;
  },

  // A file opened in the panel: Watch, and Submit on a score server's page.
  openedItem: function (opened) {
    var item = ZXRuns.text('li', '', 'zx-runs-opened');
    item.dataset.run = opened.id;
    item.appendChild(ZXRuns.text('div', opened.label + '  (opened file)', 'zx-runs-when'));
    var actions = ZXRuns.text('div', '', 'zx-runs-actions');
    var watch = ZXRuns.control('button', 'Watch', opened.id + ':watch');
    watch.addEventListener('click', function () {
      ZXRuns.watch(opened.bytes, opened.label);
    });
    actions.appendChild(watch);
    item.appendChild(actions);
    if (ZXRuns.server) {
      ZXRuns.submitControls(opened.id, actions, '', function () {
        return Promise.resolve(opened.bytes);
      });
    }
    ZXRuns.verdictLine(opened.id, item);
    return item;
  },

  verdictLine: function (id, item) {
    var sent = ZXRuns.submissions[id];
    if (!sent) return;
    var verdict = ZXRuns.text('div', sent.text, 'zx-runs-verdict zx-runs-' + sent.state);
    verdict.setAttribute('role', 'status');
    var link = function (text, href, key) {
      var a = ZXRuns.control('a', text, id + key);
      a.href = href;
      a.target = '_blank';
      a.rel = 'noopener';
      verdict.appendChild(document.createTextNode(' '));
      verdict.appendChild(a);
    };
    if (sent.link) link(sent.state === 'verified' ? 'Watch on the server' : 'High scores', sent.link, ':link');
    if (sent.state === 'verified') link('High scores', ZXRuns.server, ':tables');
    item.appendChild(verdict);
  },

  // A name (the game's typed name to begin with; the server keeps the typed
  // one for a game that has it) and Submit.
  submitControls: function (id, actions, typed, bytes) {
    var name = ZXRuns.control('input', '', id + ':name');
    name.className = 'zx-runs-name';
    name.type = 'text';
    name.maxLength = 14;
    name.placeholder = 'Name';
    name.setAttribute('aria-label', 'Name for the online high scores');
    name.value = ZXRuns.names[id] !== undefined ? ZXRuns.names[id] : typed;
    name.addEventListener('input', function () {
      ZXRuns.names[id] = name.value;
    });
    var submit = ZXRuns.control('button', 'Submit', id + ':submit');
    submit.title = 'Send this run to the online high scores';
    var sent = ZXRuns.submissions[id];
    submit.disabled = !!sent && sent.state !== 'failed' && sent.state !== 'rejected';
    submit.addEventListener('click', function () {
      ZXRuns.submit(id, bytes, typed);
    });
    actions.appendChild(name);
    actions.appendChild(submit);
  },

  download: function (id) {
    ZXRuns.file(id).then(function (bytes) {
      var url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      var a = document.createElement('a');
      a.href = url;
      a.download = id + '.zrec';
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () {
        URL.revokeObjectURL(url);
      }, 10000);
    });
  },

  toggle: function () {
    if (ZXRuns.watching) {
      ZXRuns.stop();
      return;
    }
    if (ZXRuns.panel.hidden) ZXRuns.openPanel(); else ZXRuns.close();
  },

  // The panel is a dialog over the game, which stands still meanwhile (its
  // clocks stopped, as for a hidden page) and goes on when it closes. The
  // game hears that its keys were let go.
  openPanel: function () {
    ZXRuns.panel.hidden = false;
    ZXRuns.button.setAttribute('aria-expanded', 'true');
    // The message bar goes into the panel, under its header.
    ZXRuns.panel.insertBefore(ZXRuns.bar, ZXRuns.list);
    if (typeof ZX !== 'undefined' && ZX.standStill) {
      ZX.standStill('panel', true);
      ZX.onBlur();
      if (document.activeElement === ZX.typing) ZX.typing.blur();
    }
    ZXRuns.refresh();
    ZXRuns.focusFirst();
  },

  close: function () {
    if (!ZXRuns.panel) return;
    var had = !ZXRuns.panel.hidden;
    ZXRuns.panel.hidden = true;
    ZXRuns.button.setAttribute('aria-expanded', 'false');
    document.body.insertBefore(ZXRuns.bar, ZXRuns.panel.nextSibling);
    if (typeof ZX !== 'undefined' && ZX.standStill) ZX.standStill('panel', false);
    if (had && typeof ZX !== 'undefined' && ZX.canvas) ZX.canvas.focus({preventScroll: true});
  },

  // The panel's controls that take the focus, in order.
  focusable: function () {
    return Array.prototype.filter.call(ZXRuns.panel.querySelectorAll('button, input, a[href]'), function (e) {
      return !e.disabled && !e.hidden && e.type !== 'file' && e.getClientRects().length > 0;
    });
  },

  focusFirst: function () {
    var all = ZXRuns.focusable();
    if (all.length) all[0].focus({preventScroll: true});
  },

  // While the panel is open every key is its own: Esc and F2 close it, Tab
  // goes round its controls, and nothing reaches the game.
  onKey: function (e) {
    if (ZXRuns.panel.hidden) return;
    e.stopPropagation();
    var plain = !e.ctrlKey && !e.altKey && !e.metaKey;
    if (plain && (e.key === 'Escape' || (e.key === 'F2' && !e.shiftKey))) {
      e.preventDefault();
      if (!e.repeat) ZXRuns.close();
      return;
    }
    if (e.key === 'Tab' && plain) {
      var all = ZXRuns.focusable();
      if (!all.length) return;
      var at = all.indexOf(document.activeElement);
      var next = at < 0 ? (e.shiftKey ? all.length - 1 : 0)
                        : (at + (e.shiftKey ? all.length - 1 : 1)) % all.length;
      e.preventDefault();
      all[next].focus({preventScroll: true});
    }
  },

  // A click or touch outside the panel closes it and does nothing else.
  onPointer: function (e) {
    if (ZXRuns.panel.hidden) return;
    var inside = [ZXRuns.panel, ZXRuns.button, ZXRuns.bar, ZXRuns.stopButton].some(function (part) {
      return part.contains(e.target);
    });
    if (inside) return;
    e.stopPropagation();
    e.preventDefault();
    ZXRuns.close();
  },

  setUp: function () {
    ZXRuns.open();
    var button = ZXRuns.button = document.getElementById('runs-button');
    var panel = ZXRuns.panel = document.getElementById('runs-panel');
    ZXRuns.list = document.getElementById('runs-list');
    ZXRuns.bar = document.getElementById('runs-message');
    ZXRuns.stopButton = document.getElementById('runs-stop');
    var picker = document.getElementById('runs-file');
    button.addEventListener('click', ZXRuns.toggle);
    ZXRuns.stopButton.addEventListener('click', ZXRuns.stop);
    document.getElementById('runs-close').addEventListener('click', ZXRuns.close);
    document.getElementById('runs-open').addEventListener('click', function () {
      picker.click();
    });
    picker.addEventListener('change', function () {
      ZXRuns.openFile(picker.files[0]);
      picker.value = '';
    });
    ZXRuns.bar.addEventListener('click', function () {
      ZXRuns.message('');
    });
    window.addEventListener('keydown', ZXRuns.onKey, true);
    window.addEventListener('pointerdown', ZXRuns.onPointer, true);
    // The panel's keys, clicks and touches are its own: the game gets none.
    [button, panel, ZXRuns.stopButton, ZXRuns.bar].forEach(function (e) {
      ['keydown', 'keyup', 'pointerdown', 'touchend'].forEach(function (type) {
        e.addEventListener(type, function (event) {
          event.stopPropagation();
        });
      });
    });
    // A .zrec file dropped anywhere on the page is watched.
    window.addEventListener('dragover', function (e) {
      e.preventDefault();
    });
    window.addEventListener('drop', function (e) {
      e.preventDefault();
      if (e.dataTransfer && e.dataTransfer.files.length) ZXRuns.watchFile(e.dataTransfer.files[0]);
    });
    ZXRuns.findServer();
    var replay = new URLSearchParams(location.search).get('replay');
    if (replay) ZXRuns.watchUrl(replay);
  },
};

ZXRuns.setUp();
