// The page's half of the browser host: the canvas, the keys pressed, the
// gamepad, the speaker on Web Audio and the saves in the browser's storage.
// The game calls in through the ZX functions below (web_host.cpp); the page
// itself only queues what happens until the game next waits.

var ZX = {
  // ZORAX.CFG and ZORAX.SCO live in $XDG_DATA_HOME/zorax: that folder is
  // kept in the browser's storage (IndexedDB).
  home: '/home/web_user',
  dataRoot: '/home/web_user/.local/share',

  canvas: null,
  context: null,
  overlay: null,
  picture: null,  // the picture at its own size
  pictureContext: null,
  image: null,
  width: 0,
  height: 0,

  keys: [],
  maxKeys: 64,
  clicks: 0,
  activated: false,
  padsSeen: false,

  storing: false,
  storeAgain: false,
  stored: 0,  // saves stored in the browser so far (the browser test waits for them)

  audio: null,
  startDelay: 0.035,  // a tone that starts from silence starts this late
  ramp: 0.0008,       // edges fade over this long instead of clicking
  volume: 0.1,

  // -------------------------------------------------------------------------
  // Picture. The picture is enlarged by whole factors without smoothing to
  // at least the size shown, then the browser shrinks it smoothly to the
  // window: sharp pixels at any size, always 4:3.

  layout: function () {
    var c = ZX.canvas;
    var vw = Math.max(1, window.innerWidth), vh = Math.max(1, window.innerHeight);
    var cw = vw, ch = Math.floor(vw * 3 / 4);
    if (ch > vh) {
      ch = vh;
      cw = Math.floor(vh * 4 / 3);
    }
    c.style.width = cw + 'px';
    c.style.height = ch + 'px';
    c.style.left = Math.floor((vw - cw) / 2) + 'px';
    c.style.top = Math.floor((vh - ch) / 2) + 'px';
    if (!ZX.width) return;
    var ratio = window.devicePixelRatio || 1;
    var kx = Math.max(1, Math.min(16, Math.ceil(cw * ratio / ZX.width)));
    var ky = Math.max(1, Math.min(16, Math.ceil(ch * ratio / ZX.height)));
    if (c.width !== ZX.width * kx || c.height !== ZX.height * ky) {
      c.width = ZX.width * kx;
      c.height = ZX.height * ky;
    }
    ZX.draw();
  },

  draw: function () {
    var c = ZX.canvas;
    ZX.context.imageSmoothingEnabled = false;
    ZX.context.drawImage(ZX.picture, 0, 0, c.width, c.height);
  },

  present: function (rgba, width, height) {
    var resized = width !== ZX.width || height !== ZX.height;
    if (resized) {
      ZX.width = width;
      ZX.height = height;
      ZX.picture.width = width;
      ZX.picture.height = height;
      ZX.image = ZX.pictureContext.createImageData(width, height);
    }
    ZX.image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    ZX.pictureContext.putImageData(ZX.image, 0, 0);
    if (resized) {
      ZX.layout();
    } else {
      ZX.draw();
    }
    if (!ZX.activated && ZX.overlay.dataset.state === 'loading') ZX.showOverlay('start', 'Click or press a key to play');
  },

  showOverlay: function (state, text) {
    ZX.overlay.dataset.state = state;
    ZX.overlay.textContent = text;
    ZX.overlay.hidden = false;
  },

  // A click or a key press: the player is here. Sound may start now.
  activate: function () {
    if (ZX.overlay.dataset.state === 'start') ZX.overlay.hidden = true;
    ZX.activated = true;
    ZX.unlockAudio();
    if (document.activeElement !== ZX.canvas) ZX.canvas.focus({preventScroll: true});
  },

  showEnded: function () {
    ZX.showOverlay('ended', 'Click or press a key to play again');
  },

  takeClicks: function () {
    var n = ZX.clicks;
    ZX.clicks = 0;
    if (n > 0 && ZX.overlay.dataset.state === 'ended') ZX.overlay.hidden = true;
    return n;
  },

  // -------------------------------------------------------------------------
  // Keys. The game gets every key but those the browser or the desktop
  // needs: reload, developer tools, full screen, tabs and windows, zoom, and
  // anything with Alt or the system key. Keys the game gets do nothing else
  // (F1 opens no browser help, Ctrl+S saves no page, Space scrolls nothing).

  browserKeeps: function (e) {
    var k = e.key;
    if (e.metaKey) return true;
    if (k === 'F5' || k === 'F11' || k === 'F12') return true;
    var altGraph = e.getModifierState && e.getModifierState('AltGraph');
    if (e.altKey && !altGraph && !e.ctrlKey) return true;
    if (e.ctrlKey && !e.altKey) {
      if (e.shiftKey) return true;
      if (/^[rRwWtTnNlL0=+-]$/.test(k)) return true;
      if (k === 'Tab' || k === 'PageUp' || k === 'PageDown') return true;
    }
    return false;
  },

  onKeyDown: function (e) {
    if (e.isComposing) return;
    ZX.activate();
    if (ZX.browserKeeps(e)) return;
    e.preventDefault();
    if (ZX.overlay.dataset.state === 'ended') ZX.overlay.hidden = true;
    var flags = (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) |
                (e.getModifierState && e.getModifierState('AltGraph') ? 4 : 0) | (e.metaKey ? 8 : 0) |
                (e.repeat ? 16 : 0);
    // A player far ahead of the game loses keys, as the keyboard's own
    // buffer does.
    if (ZX.keys.length < ZX.maxKeys) ZX.keys.push({key: e.key || '', code: e.code || '', flags: flags});
  },

  // A key let go (32), or every key once the page loses the keyboard (64):
  // the game waits for held keys to be let go, so these are never dropped
  // while a player could still be pressing keys.
  onKeyUp: function (e) {
    if (ZX.keys.length < 4 * ZX.maxKeys) ZX.keys.push({key: '', code: e.code || '', flags: 32});
  },
  onBlur: function () {
    ZX.keys.push({key: '', code: '', flags: 64});
  },

  takeKey: function (key, keySize, code, codeSize) {
    var press = ZX.keys.shift();
    if (!press) return -1;
    stringToUTF8(press.key, key, keySize);
    stringToUTF8(press.code, code, codeSize);
    return press.flags;
  },

  // -------------------------------------------------------------------------
  // Gamepad: the first one connected. Pads are only looked at once the
  // browser has reported one, so a page without a pad polls nothing.

  readPad: function (data) {
    var pad = null;
    if (ZX.padsSeen && navigator.getGamepads) {
      var pads = [];
      try {
        pads = navigator.getGamepads() || [];
      } catch (e) {
      }
      for (var i = 0; i < pads.length; ++i) {
        if (pads[i] && pads[i].connected) {
          pad = pads[i];
          break;
        }
      }
    }
    var f = data >> 3, w = data >> 2;
    HEAPF64[f] = pad && pad.axes.length > 0 ? pad.axes[0] : 0;
    HEAPF64[f + 1] = pad && pad.axes.length > 1 ? pad.axes[1] : 0;
    HEAP32[w + 4] = pad ? 1 : 0;
    HEAP32[w + 5] = pad && pad.mapping === 'standard' ? 1 : 0;
    HEAP32[w + 6] = pad ? pad.axes.length : 0;
    var buttons = 0;
    if (pad) {
      for (var b = 0; b < pad.buttons.length && b < 32; ++b) {
        var button = pad.buttons[b];
        if (button && (button.pressed || button.value > 0.5)) buttons |= 1 << b;
      }
    }
    HEAPU32[w + 7] = buttons >>> 0;
  },

  // -------------------------------------------------------------------------
  // Speaker: one square-wave oscillator behind a gain. Each tone is put on
  // the audio clock right after the one before it, so runs of short tones
  // play evenly whatever the page is doing; a tone that starts from silence
  // starts a little late so that the ones after it are in time. Edges fade
  // over a fraction of a millisecond. The audio stops running while there is
  // nothing to play.

  unlockAudio: function () {
    var a = ZX.audio;
    if (a) {
      if (a.context.state === 'suspended' && a.context.currentTime < a.end) a.context.resume();
      return;
    }
    var AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    var context;
    try {
      context = new AudioContextClass();
    } catch (e) {
      return;
    }
    var oscillator = context.createOscillator();
    oscillator.type = 'square';
    var gain = context.createGain();
    gain.gain.value = 0;
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start();
    ZX.audio = {context: context, oscillator: oscillator, gain: gain, end: 0, sounding: false, downAt: 0,
                idleTimer: null};
    ZX.stopAudioWhenIdle();
  },

  stopAudioWhenIdle: function () {
    var a = ZX.audio;
    clearTimeout(a.idleTimer);
    var left = Math.max(0, a.end - a.context.currentTime);
    a.idleTimer = setTimeout(function () {
      if (a.context.state === 'running' && a.context.currentTime >= a.end) a.context.suspend();
    }, (left + 1) * 1000);
  },

  tone: function (frequency, seconds) {
    var a = ZX.audio;
    if (!a || a.context.state === 'closed') return;  // no sound before the player's first click or key
    if (a.context.state === 'suspended') a.context.resume();
    var now = a.context.currentTime, level = a.gain.gain, pitch = a.oscillator.frequency;
    if (seconds === 0) {
      // Silence at once, and nothing of what was queued.
      level.cancelScheduledValues(now);
      pitch.cancelScheduledValues(now);
      level.setValueAtTime(level.value, now);
      level.linearRampToValueAtTime(0, now + ZX.ramp);
      a.end = now;
      a.sounding = false;
      ZX.stopAudioWhenIdle();
      return;
    }
    if (!(seconds > 0) || !(seconds < 1e6) || !(frequency >= 0)) return;
    var start = a.end;
    // The tone before still sounds and has not begun to fade: carry on
    // without a dip.
    var joined = a.sounding && a.downAt > now;
    if (start <= now) {
      start = now + ZX.startDelay;
      joined = false;
    }
    var end = start + seconds;
    // Frequencies the output cannot carry are as inaudible as silence.
    var audible = frequency > 0 && frequency < a.context.sampleRate * 0.45;
    if (audible) {
      pitch.setValueAtTime(frequency, start);
      if (joined) {
        level.cancelScheduledValues(a.downAt);
        level.setValueAtTime(ZX.volume, a.downAt);
      } else {
        level.setValueAtTime(0, start);
        level.linearRampToValueAtTime(ZX.volume, Math.min(start + ZX.ramp, end));
      }
      a.downAt = Math.max(start + ZX.ramp, end - ZX.ramp);
      if (a.downAt < end) level.setValueAtTime(ZX.volume, a.downAt);
      level.linearRampToValueAtTime(0, end);
    }
    a.sounding = audible;
    a.end = end;
    ZX.stopAudioWhenIdle();
  },

  // -------------------------------------------------------------------------
  // Saves: the game writes its files into memory; after each save the data
  // folder is copied to the browser's storage, one copy at a time.

  storeFiles: function () {
    if (ZX.storing) {
      ZX.storeAgain = true;
      return;
    }
    ZX.storing = true;
    FS.syncfs(false, function (error) {
      ZX.storing = false;
      if (error) {
        console.warn('ZORAX: the browser did not keep the saved files:', error);
      } else {
        ++ZX.stored;
      }
      if (ZX.storeAgain) {
        ZX.storeAgain = false;
        ZX.storeFiles();
      }
    });
  },

  loadFiles: function () {
    ENV['HOME'] = ZX.home;
    ENV['XDG_DATA_HOME'] = ZX.dataRoot;
    FS.mkdirTree(ZX.dataRoot);
    FS.mount(IDBFS, {}, ZX.dataRoot);
    addRunDependency('zorax-files');
    FS.syncfs(true, function (error) {
      // Without the browser's storage (a private window may refuse it) the
      // game still plays; its saves last until the page is closed.
      if (error) console.warn('ZORAX: no saved files from the browser:', error);
      removeRunDependency('zorax-files');
    });
  },

  setUp: function () {
    ZX.canvas = document.getElementById('screen');
    ZX.overlay = document.getElementById('overlay');
    ZX.context = ZX.canvas.getContext('2d', {alpha: false});
    ZX.picture = document.createElement('canvas');
    ZX.pictureContext = ZX.picture.getContext('2d');
    ZX.layout();
    window.addEventListener('resize', ZX.layout);
    window.addEventListener('keydown', ZX.onKeyDown);
    window.addEventListener('keyup', ZX.onKeyUp);
    window.addEventListener('blur', ZX.onBlur);
    window.addEventListener('pointerdown', function () {
      ZX.activate();
      ++ZX.clicks;
    });
    window.addEventListener('gamepadconnected', function () {
      ZX.padsSeen = true;
    });
    // Redraw at once when the tab comes back (the picture itself is kept).
    document.addEventListener('visibilitychange', function () {
      if (!document.hidden && ZX.width) ZX.draw();
    });
  },
};

ZX.setUp();

Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(ZX.loadFiles);
Module['onAbort'] = function (what) {
  ZX.showOverlay('stopped', 'ZORAX stopped: ' + what);
};

// For tests and tools: the text on the screen, the saves stored in the
// browser so far, and a file of the data folder as the game sees it.
window.zorax = {
  screenText: function () {
    return runtimeInitialized ? UTF8ToString(Module['_zx_screen_text']()) : '';
  },
  storedSaves: function () {
    return ZX.stored;
  },
  readDataFile: function (name) {
    try {
      return FS.readFile(ZX.dataRoot + '/zorax/' + name, {encoding: 'utf8'});
    } catch (e) {
      return null;
    }
  },
};
