// The page's runs: every session's recording (the same .zrec bytes the
// desktop writes) kept in IndexedDB block by block, the 20 latest and those
// whose high-score row is still in ZORAX.SCO; the Runs panel beside the
// game's picture (a list with Watch and Download, a file to open, a dropped
// file); index.html?replay=URL; and, on a page served by a score server,
// Submit for a run that entered a high-score table. The program calls in
// through the ZXRuns functions below (web_runs.cpp).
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
    ZXRuns.dbReady.then(function (db) {
      if (!db) return;
      var t = db.transaction(['runs', 'blocks'], 'readwrite');
      t.objectStore('runs').delete(id);
      t.objectStore('blocks').delete(IDBKeyRange.bound([id, 0], [id, Infinity]));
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

  // The 20 latest runs stay (the one starting now among them), and the
  // older ones with a row still in a table.
  prune: function (runs) {
    var scores = window.zorax ? window.zorax.readDataFile('ZORAX.SCO') || '' : '';
    var lines = scores.split('\n').map(function (l) {
      return l.trim();
    });
    runs.slice(ZXRuns.keep - 1).forEach(function (run) {
      var kept = (run.games || []).some(function (g) {
        return ZXRuns.rowStillIn(lines, g);
      });
      if (!kept) ZXRuns.remove(run.id);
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
      ZXRuns.write('runs', {id: run.id, startedAt: startedAt, micros: 0, games: [], complete: false});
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

  summary: function (micros, gamesJson, complete) {
    var run = ZXRuns.current;
    if (!run) return;
    var games = [];
    try {
      games = JSON.parse(gamesJson);
    } catch (e) {
    }
    ZXRuns.later(run, function () {
      ZXRuns.write('runs', {id: run.id, startedAt: run.startedAt, micros: micros, games: games,
                            complete: complete});
      if (complete) ZXRuns.refresh();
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
  // Watching: the bytes go to the program, which ends the session and plays
  // them.

  watch: function (bytes, label) {
    ZXRuns.message('');
    ZXRuns.pending = {bytes: bytes, label: label};
    ZXRuns.close();
    if (typeof ZX !== 'undefined' && ZX.canvas) ZX.canvas.focus({preventScroll: true});
  },

  stop: function () {
    if (ZXRuns.watching) ZXRuns.stopRequested = true;
  },

  watchFile: function (file) {
    if (!file) return;
    file.arrayBuffer().then(function (buffer) {
      ZXRuns.watch(new Uint8Array(buffer), file.name);
    }, function () {
      ZXRuns.message(file.name + ': cannot be read');
    });
  },

  // index.html?replay=URL
  watchUrl: function (url) {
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
        ZXRuns.loading = false;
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

  // A complete run with a game that entered a high-score table.
  enteredTable: function (run) {
    return run.complete && (run.games || []).some(function (g) {
      return g.row >= 0;
    });
  },

  typedName: function (run) {
    var game = (run.games || []).filter(function (g) {
      return g.row >= 0 && g.name;
    })[0];
    return game ? ZXRuns.cleanName(game.name) : '';
  },

  verdict: function (id, state) {
    ZXRuns.submissions[id] = state;
    ZXRuns.refresh();
  },

  submit: function (run) {
    var root = ZXRuns.server;
    if (!root) return;
    var name = ZXRuns.cleanName(ZXRuns.names[run.id] !== undefined ? ZXRuns.names[run.id] : ZXRuns.typedName(run));
    ZXRuns.verdict(run.id, {state: 'sending', text: 'Sending…'});
    ZXRuns.file(run.id).then(function (bytes) {
      return fetch(root + 'api/runs' + (name ? '?name=' + encodeURIComponent(name) : ''), {
        method: 'POST', body: bytes, headers: {'Content-Type': 'application/octet-stream'}, cache: 'no-store'});
    }).then(function (response) {
      return response.json().catch(function () {
        return {};
      }).then(function (answer) {
        if (response.status !== 202 || !answer.id) {
          throw new Error(answer.error || response.status + ' ' + response.statusText);
        }
        ZXRuns.verdict(run.id, {state: 'queued', text: 'Sent; the server is checking it…'});
        ZXRuns.poll(run.id, answer.id, Date.now());
      });
    }).catch(function (error) {
      ZXRuns.verdict(run.id, {state: 'failed', text: 'Not sent: ' + error.message});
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

  refresh: function () {
    if (!ZXRuns.list || ZXRuns.panel.hidden) return;
    ZXRuns.all().then(function (runs) {
      var list = ZXRuns.list;
      list.textContent = '';
      if (runs.length === 0) list.appendChild(ZXRuns.text('li', 'No runs yet.', 'zx-runs-empty'));
      runs.forEach(function (run) {
        var item = ZXRuns.text('li');
        item.dataset.run = run.id;
        var recording = ZXRuns.current && ZXRuns.current.id === run.id && !run.complete;
        item.appendChild(ZXRuns.text('div', run.id.replace('_', ' ').replace(/-(\d\d)-(\d\d)(?=$|-)/, ':$1:$2') +
                                            '  ' + ZXRuns.length(run.micros || 0) +
                                            (recording ? ' (recording)' : run.complete ? '' : ' (cut off)'),
                                     'zx-runs-when'));
        var games = (run.games || []).map(function (g) {
          return g.text;
        });
        item.appendChild(ZXRuns.text('div', games.length ? games.join('; ') : 'no game played', 'zx-runs-games'));
        var actions = ZXRuns.text('div', '', 'zx-runs-actions');
        var watch = ZXRuns.text('button', 'Watch');
        watch.disabled = recording;
        watch.addEventListener('click', function () {
          ZXRuns.file(run.id).then(function (bytes) {
            ZXRuns.watch(bytes, run.id + '.zrec');
          });
        });
        var download = ZXRuns.text('button', 'Download');
        download.addEventListener('click', function () {
          ZXRuns.download(run.id);
        });
        actions.appendChild(watch);
        actions.appendChild(download);
        if (ZXRuns.server && ZXRuns.enteredTable(run)) ZXRuns.submitControls(run, actions);
        item.appendChild(actions);
        var sent = ZXRuns.submissions[run.id];
        if (sent) {
          var verdict = ZXRuns.text('div', sent.text, 'zx-runs-verdict zx-runs-' + sent.state);
          if (sent.link) {
            var link = ZXRuns.text('a', sent.state === 'verified' ? 'Watch on the server' : 'High scores');
            link.href = sent.link;
            link.target = '_blank';
            link.rel = 'noopener';
            verdict.appendChild(document.createTextNode(' '));
            verdict.appendChild(link);
          }
          if (sent.state === 'verified') {
            var tables = ZXRuns.text('a', 'High scores');
            tables.href = ZXRuns.server;
            tables.target = '_blank';
            tables.rel = 'noopener';
            verdict.appendChild(document.createTextNode(' '));
            verdict.appendChild(tables);
          }
          item.appendChild(verdict);
        }
        list.appendChild(item);
      });
    });
  },

  // A name (the game's typed name to begin with; the server keeps the typed
  // one for a game that has it) and Submit.
  submitControls: function (run, actions) {
    var name = ZXRuns.text('input', '', 'zx-runs-name');
    name.type = 'text';
    name.maxLength = 14;
    name.placeholder = 'Name';
    name.setAttribute('aria-label', 'Name for the online high scores');
    name.value = ZXRuns.names[run.id] !== undefined ? ZXRuns.names[run.id] : ZXRuns.typedName(run);
    name.addEventListener('input', function () {
      ZXRuns.names[run.id] = name.value;
    });
    var submit = ZXRuns.text('button', 'Submit');
    submit.title = 'Send this run to the online high scores';
    var sent = ZXRuns.submissions[run.id];
    submit.disabled = !!sent && sent.state !== 'failed' && sent.state !== 'rejected';
    submit.addEventListener('click', function () {
      ZXRuns.submit(run);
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

  openPanel: function () {
    ZXRuns.panel.hidden = false;
    ZXRuns.button.setAttribute('aria-expanded', 'true');
    ZXRuns.refresh();
    var first = ZXRuns.panel.querySelector('button');
    if (first) first.focus({preventScroll: true});
  },

  close: function () {
    if (!ZXRuns.panel) return;
    var had = !ZXRuns.panel.hidden;
    ZXRuns.panel.hidden = true;
    ZXRuns.button.setAttribute('aria-expanded', 'false');
    if (had && typeof ZX !== 'undefined' && ZX.canvas) ZX.canvas.focus({preventScroll: true});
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
      ZXRuns.watchFile(picker.files[0]);
      picker.value = '';
    });
    ZXRuns.bar.addEventListener('click', function () {
      ZXRuns.message('');
    });
    // The panel's keys, clicks and touches are its own: the game gets none.
    [button, panel, ZXRuns.stopButton, ZXRuns.bar].forEach(function (e) {
      ['keydown', 'keyup', 'pointerdown', 'touchend'].forEach(function (type) {
        e.addEventListener(type, function (event) {
          if (type === 'keydown' && event.key === 'Escape' && e === panel) ZXRuns.close();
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
