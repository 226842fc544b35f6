// The Runs panel itself: its list, its controls, its keys; set up once every
// part of ZXRuns is in place.
'use strict';

Object.assign(ZXRuns, {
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
    ZXRuns.all().then(function (runs) {
      var list = ZXRuns.list;
      // Where the focus is now, not when the refresh was asked for: a Tab
      // in between may have moved it into the list that is made anew here.
      var focused = document.activeElement;
      if (focusKey === undefined && focused && list.contains(focused)) focusKey = focused.dataset.key;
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
});

ZXRuns.setUp();
