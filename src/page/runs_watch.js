// The Runs panel: the program's calls as a run is recorded, and watching a
// run (checked first, from the list, a file or ?replay=URL).
'use strict';

Object.assign(ZXRuns, {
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

  // Why a recording of `size` bytes is not taken, or '' when it is.
  tooLarge: function (size) {
    return size > ZXRuns.maxBytes ? 'it is larger than ' + (ZXRuns.maxBytes >> 20) + ' MB, more than the page takes'
                                  : '';
  },

  // Resolves to '' when `bytes` can be watched, else to the reason.
  check: function (bytes) {
    var token = ++ZXRuns.checking;
    var large = ZXRuns.tooLarge(bytes.length);
    if (large) return Promise.resolve(large);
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
    var large = ZXRuns.tooLarge(file.size);
    if (large) {
      ZXRuns.message(file.name + ': ' + large);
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
    var target;
    try {
      target = new URL(url, location.href);
    } catch (error) {
      return false;
    }
    return target.origin === location.origin &&
           target.pathname === ZXRuns.serverRoot() + 'runs/' + target.pathname.split('/').pop() &&
           /^[0-9a-f]{64}\.zrec$/.test(target.pathname.split('/').pop());
  },

  // index.html?replay=URL. On a score server's page (under /play/) Watch
  // plays what the server verified; another address only when the player
  // says so, since nothing has checked that run.
  watchUrl: function (url) {
    if (ZXRuns.serverRoot() !== null && !ZXRuns.verifiedHere(url) &&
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
});
