// The page's runs: every session's recording (the same .zrec bytes the
// desktop writes) kept in IndexedDB block by block as it is written, the 20
// latest with a game played and those whose high-score row is still in
// ZORAX.SCO; the Runs panel beside the game's picture (a dialog that holds
// the game while it is open: a list with Watch and Download, a file to open,
// a dropped file); index.html?replay=URL; and, on a page served by a score
// server, Submit for a run with a finished game in a high-score table (the
// run being played and one cut off too) and for an opened file. The program
// calls in through the ZXRuns functions below (web_runs.cpp).
// The other runs_*.js files add to ZXRuns by concern; runs_panel.js, the
// last, sets it up.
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
};
