// The page's half of the browser host: the canvas, the keys pressed, the
// gamepad and the touch controls, the speaker on Web Audio, the saves in the
// browser's storage, and the service worker that keeps the site for offline
// play. The game calls in through the ZX functions below (web_host.cpp); the
// page itself only queues what happens until the game next waits.

var ZX = {
  // ZORAX.CFG and ZORAX.SCO live in $XDG_DATA_HOME/zorax: that folder is
  // kept in the browser's storage (IndexedDB).
  home: '/home/web_user',
  dataRoot: '/home/web_user/.local/share',

  canvas: null,
  context: null,
  overlay: null,
  picture: null,  // the picture at its own size, for enlarging by whole factors
  pictureContext: null,
  pixels: 0,      // where the program keeps the picture on show, at its own size (RGBA)
  image: null,    // that memory as an ImageData
  width: 0,
  height: 0,
  canPixelate: false,  // the browser knows image-rendering: pixelated
  pixelated: false,    // the canvas holds the picture at its own size and the browser enlarges it
  box: {left: 0, top: 0, width: 1, height: 1},  // where the picture is on the page (CSS pixels)

  keys: [],
  maxKeys: 64,
  clicks: 0,
  activated: false,
  padsSeen: false,

  // Touch controls (see Touch below).
  touchLayer: null,
  touchShown: false,
  stick: null,       // the thumb on the stick: pointer id, where it went down, its offset
  stickRadius: 56,   // full deflection (CSS pixels)
  stickRest: {x: 0, y: 0},
  held: {},          // pointer id -> 'bottom' or 'top'
  typing: null,      // the hidden text field behind the on-screen keyboard
  typed: '',         // what the field held after the last change
  composing: false,  // the on-screen keyboard is still composing a word

  storing: false,
  storeAgain: false,
  stored: 0,  // saves stored in the browser so far (the browser test waits for them)

  audio: null,
  startDelay: 0.035,  // a tone that starts from silence starts this late
  ramp: 0.0008,       // edges fade over this long instead of clicking
  volume: 0.1,

  // -------------------------------------------------------------------------
  // Picture, always 4:3. Where it looks right, the canvas holds the picture
  // at its own size and the browser enlarges it without smoothing
  // (image-rendering: pixelated): the least work for each picture. Enlarging
  // to the nearest pixel by less than two, and not by a whole factor, makes
  // some rows or columns twice as wide as the others, which spoils the
  // letters; there, and in browsers without pixelated, the picture is
  // enlarged by whole factors without smoothing to at least the size shown,
  // and the browser shrinks that smoothly: sharp pixels at any size.

  layout: function () {
    var c = ZX.canvas;
    var vw = Math.max(1, window.innerWidth), vh = Math.max(1, window.innerHeight);
    var cw = vw, ch = Math.floor(vw * 3 / 4);
    if (ch > vh) {
      ch = vh;
      cw = Math.floor(vh * 4 / 3);
    }
    ZX.box = {left: Math.floor((vw - cw) / 2), top: Math.floor((vh - ch) / 2), width: cw, height: ch};
    c.style.width = cw + 'px';
    c.style.height = ch + 'px';
    c.style.left = ZX.box.left + 'px';
    c.style.top = ZX.box.top + 'px';
    ZX.layoutTouch(vw, vh);
    if (ZX.width) ZX.fitCanvas(false);
  },

  sharpAt: function (scale) {
    return scale >= 2 || Math.abs(scale - Math.round(scale)) < 0.001;
  },

  // Chooses the way of enlarging for the size shown; redraws everything when
  // the canvas changed (or when asked).
  fitCanvas: function (redraw) {
    var c = ZX.canvas;
    var ratio = window.devicePixelRatio || 1;
    var sx = ZX.box.width * ratio / ZX.width, sy = ZX.box.height * ratio / ZX.height;
    var pixelated = ZX.canPixelate && ZX.sharpAt(sx) && ZX.sharpAt(sy);
    var width = ZX.width, height = ZX.height;
    if (!pixelated) {
      width *= Math.max(1, Math.min(16, Math.ceil(sx - 0.001)));
      height *= Math.max(1, Math.min(16, Math.ceil(sy - 0.001)));
    }
    if (pixelated !== ZX.pixelated) {
      ZX.pixelated = pixelated;
      c.dataset.scaling = pixelated ? 'browser' : 'whole';
      redraw = true;
    }
    if (c.width !== width || c.height !== height) {
      c.width = width;
      c.height = height;
      redraw = true;
    }
    if (redraw) ZX.draw(0, 0, ZX.width, ZX.height);
  },

  // Draws the rectangle x, y, w, h of the picture.
  draw: function (x, y, w, h) {
    var image = ZX.pictureImage();
    if (ZX.pixelated) {
      ZX.context.putImageData(image, 0, 0, x, y, w, h);
      return;
    }
    ZX.pictureContext.putImageData(image, 0, 0, x, y, w, h);
    var kx = ZX.canvas.width / ZX.width, ky = ZX.canvas.height / ZX.height;
    ZX.context.imageSmoothingEnabled = false;
    ZX.context.drawImage(ZX.picture, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  },

  // The picture on show: web_host.cpp keeps it, as RGBA, in the program's
  // memory, and the canvas reads it from there (nothing is copied on the
  // way). When the memory grows, the view is made anew.
  pictureImage: function () {
    if (!ZX.image || ZX.image.data.buffer !== HEAPU8.buffer) {
      ZX.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, ZX.pixels, ZX.width * ZX.height * 4),
                               ZX.width, ZX.height);
    }
    return ZX.image;
  },

  // A new picture, of which only the rectangle x, y, w, h differs from the
  // one on show (web_host.cpp leaves out pictures that are the same).
  present: function (rgba, width, height, x, y, w, h) {
    var resized = width !== ZX.width || height !== ZX.height;
    if (resized || rgba !== ZX.pixels) ZX.image = null;
    ZX.pixels = rgba;
    if (resized) {
      ZX.width = width;
      ZX.height = height;
      ZX.picture.width = width;
      ZX.picture.height = height;
      ZX.fitCanvas(true);
    } else {
      ZX.draw(x, y, w, h);
    }
    if (!ZX.activated && ZX.overlay.dataset.state === 'loading') ZX.showOverlay('start', ZX.invitation('play'));
  },

  // "Click or press a key to play", with touch where the device has it.
  invitation: function (what) {
    return (navigator.maxTouchPoints > 0 ? 'Touch, click' : 'Click') + ' or press a key to ' + what;
  },

  showOverlay: function (state, text) {
    ZX.overlay.dataset.state = state;
    ZX.overlay.textContent = text;
    ZX.overlay.hidden = false;
  },

  // A click, a touch or a key press: the player is here. Sound may start now.
  activate: function () {
    if (ZX.overlay.dataset.state === 'start') ZX.overlay.hidden = true;
    ZX.activated = true;
    ZX.unlockAudio();
    var focused = document.activeElement;
    if (focused !== ZX.canvas && focused !== ZX.typing) ZX.canvas.focus({preventScroll: true});
  },

  showEnded: function () {
    ZX.showOverlay('ended', ZX.invitation('play again'));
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
    // Keys of an on-screen keyboard that say nothing (Android's 229) type
    // through the text field (onTyped).
    if (e.isComposing || e.keyCode === 229 || e.key === 'Unidentified') return;
    var fromTyping = e.target === ZX.typing;
    // A real keyboard: the touch controls step aside.
    if (!fromTyping) ZX.hideTouch();
    ZX.activate();
    if (ZX.browserKeeps(e)) return;
    e.preventDefault();
    if (ZX.overlay.dataset.state === 'ended') ZX.overlay.hidden = true;
    var flags = (e.ctrlKey ? 1 : 0) | (e.altKey ? 2 : 0) |
                (e.getModifierState && e.getModifierState('AltGraph') ? 4 : 0) | (e.metaKey ? 8 : 0) |
                (e.repeat ? 16 : 0);
    ZX.pushKey(e.key || '', e.code || '', flags);
    // Enter ends the typing: the on-screen keyboard closes.
    if (fromTyping && e.key === 'Enter') ZX.typing.blur();
  },

  pushKey: function (key, code, flags) {
    // A player far ahead of the game loses keys, as the keyboard's own
    // buffer does.
    if (ZX.keys.length < ZX.maxKeys) ZX.keys.push({key: key, code: code, flags: flags || 0});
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

  // The on-screen keyboard types into a hidden text field; every change of
  // its text becomes keystrokes: characters added are typed, characters
  // taken away are Backspaces (so a word the keyboard corrects is corrected
  // in the game too). The field always starts with one character of its
  // own, so that Backspace has something to delete even before anything was
  // typed. Between words the field is emptied again.
  typingStart: '_',

  resetTyping: function () {
    ZX.typing.value = ZX.typingStart;
    ZX.typed = ZX.typingStart;
    try {
      ZX.typing.setSelectionRange(ZX.typingStart.length, ZX.typingStart.length);
    } catch (e) {
    }
  },

  onTyped: function (e) {
    var before = ZX.typed, now = ZX.typing.value;
    var same = 0;
    while (same < before.length && same < now.length && before.charCodeAt(same) === now.charCodeAt(same)) ++same;
    // Never split a character of two UTF-16 units.
    if (same > 0 && same < before.length && /[\ud800-\udbff]/.test(before.charAt(same - 1))) --same;
    var removed = Array.from(before.slice(same)).length;
    // Keys of the on-screen keyboard and the Esc button have no physical key
    // (no code): nothing holds them down, so no wait for release waits on them.
    for (var i = 0; i < removed; ++i) ZX.pushKey('Backspace', '');
    Array.from(now.slice(same)).forEach(function (character) {
      ZX.pushKey(character, '');
    });
    ZX.typed = now;
    if (!(e && e.isComposing) && !ZX.composing) ZX.resetTyping();
  },

  toggleTyping: function () {
    if (document.activeElement === ZX.typing) {
      ZX.typing.blur();
      return;
    }
    ZX.resetTyping();
    ZX.typing.focus({preventScroll: true});
  },

  // -------------------------------------------------------------------------
  // The game port: the first gamepad connected and the touch controls, into
  // the PortData of web_host.cpp. Pads are only looked at once the browser
  // has reported one, so a page without a pad polls nothing.

  readPort: function (data) {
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
    var axisX = pad && pad.axes.length > 0 ? pad.axes[0] : 0;
    var axisY = pad && pad.axes.length > 1 ? pad.axes[1] : 0;
    HEAPF64[f] = axisX;
    HEAPF64[f + 1] = axisY;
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
    // A pad in use: the touch controls step aside.
    if (ZX.touchShown && (buttons !== 0 || Math.abs(axisX) > 0.5 || Math.abs(axisY) > 0.5)) ZX.hideTouch();

    var stick = ZX.stick;
    HEAPF64[f + 4] = stick ? stick.dx / ZX.stickRadius : 0;
    HEAPF64[f + 5] = stick ? stick.dy / ZX.stickRadius : 0;
    HEAP32[w + 12] = ZX.touchShown ? 1 : 0;
    HEAP32[w + 13] = stick ? 1 : 0;
    var held = 0;
    for (var id in ZX.held) held |= ZX.held[id] === 'bottom' ? 1 : 2;
    HEAPU32[w + 14] = held;
  },

  // -------------------------------------------------------------------------
  // Touch. The controls appear at the first touch and step aside at the
  // first key or gamepad press, until the next touch. A thumb put down on
  // the left half of the page is the centre of a joystick; its offset from
  // there, full at stickRadius, is the deflection. The two buttons on the
  // right are the joystick's buttons, down while touched; several touches
  // work at once. Esc types Esc; the keyboard button opens the on-screen
  // keyboard; full screen is offered where the browser allows it. The
  // controls stand beside or below the picture where there is room, else
  // over it (see-through), but never over its status line.

  showTouch: function () {
    if (ZX.touchShown) return;
    ZX.touchShown = true;
    ZX.touchLayer.hidden = false;
  },

  hideTouch: function () {
    if (!ZX.touchShown) return;
    ZX.touchShown = false;
    ZX.touchLayer.hidden = true;
    ZX.stick = null;
    ZX.held = {};
    ZX.drawTouch();
  },

  control: function (name) {
    return document.getElementById(name);
  },

  place: function (element, x, y, size) {
    element.style.left = Math.round(x - size / 2) + 'px';
    element.style.top = Math.round(y - size / 2) + 'px';
    element.style.width = element.style.height = Math.round(size) + 'px';
  },

  layoutTouch: function (vw, vh) {
    var box = ZX.box;
    var unit = Math.min(vw, vh);
    var big = Math.round(Math.max(56, Math.min(96, unit * 0.17)));
    var small = Math.round(Math.max(36, Math.min(52, big * 0.6)));
    var gap = Math.round(Math.max(10, big * 0.2));
    ZX.stickRadius = Math.round(Math.max(40, Math.min(72, unit * 0.12)));
    var leftBar = box.left, rightBar = vw - box.left - box.width;
    var topBar = box.top, bottomBar = vh - box.top - box.height;
    var statusTop = box.top + box.height - box.height / 25;  // the last of the 25 text rows

    // The two buttons, the bottom one under the top one: beside the picture,
    // below it, or over it above the status line.
    var beside = Math.min(big, rightBar - 2 * gap);
    var below = Math.min(big, Math.floor((bottomBar - 3 * gap) / 2));
    var x, floor;
    if (beside >= 48) {
      big = beside;
      x = vw - rightBar / 2;
      floor = vh - gap;
    } else if (below >= 48) {
      big = below;
      x = vw - gap - big / 2;
      floor = vh - gap;
    } else {
      x = vw - gap - big / 2;
      floor = statusTop - gap;
    }
    ZX.place(ZX.control('button-bottom'), x, floor - big / 2, big);
    ZX.place(ZX.control('button-top'), x, floor - big * 1.5 - gap, big);

    // Where the stick rests until a thumb takes it: the mirror image of the
    // buttons.
    var r = ZX.stickRadius;
    var restX = leftBar >= 2 * r + 2 * gap ? leftBar / 2 : gap + r;
    ZX.stickRest = {x: Math.min(restX, vw / 2 - r), y: floor - r};

    // Esc, the keyboard and full screen: a column at the top of the right
    // bar, or a row along the top (in the bar above the picture, or over
    // the picture's top edge).
    var tools = ['tool-fullscreen', 'tool-keyboard', 'tool-esc'];
    for (var i = 0; i < tools.length; ++i) {
      var element = ZX.control(tools[i]);
      if (rightBar >= small + 2 * gap) {
        ZX.place(element, vw - rightBar / 2, gap + small / 2 + i * (small + gap), small);
      } else {
        var y = topBar >= small + 2 * gap ? topBar / 2 : gap + small / 2;
        ZX.place(element, vw - gap - small / 2 - i * (small + gap), y, small);
      }
    }
    ZX.drawTouch();
  },

  drawTouch: function () {
    var stick = ZX.control('stick'), knob = ZX.control('knob');
    var r = ZX.stickRadius;
    if (ZX.stick) {
      var s = ZX.stick;
      var dx = Math.max(-r, Math.min(r, s.dx)), dy = Math.max(-r, Math.min(r, s.dy));
      ZX.place(stick, s.x0, s.y0, 2 * r);
      knob.style.transform = 'translate(' + dx + 'px, ' + dy + 'px)';
      stick.classList.add('down');
    } else {
      ZX.place(stick, ZX.stickRest.x, ZX.stickRest.y, 2 * r);
      knob.style.transform = '';
      stick.classList.remove('down');
    }
    var down = {bottom: false, top: false};
    for (var id in ZX.held) down[ZX.held[id]] = true;
    ZX.control('button-bottom').classList.toggle('down', down.bottom);
    ZX.control('button-top').classList.toggle('down', down.top);
  },

  onTouchDown: function (e) {
    // No mouse events after it: the focus stays where it is (the text field
    // with the on-screen keyboard stays open).
    e.preventDefault();
    var control = e.target.closest ? e.target.closest('[data-control]') : null;
    var name = control ? control.dataset.control : (e.clientX < window.innerWidth / 2 ? 'stick' : '');
    if (name === 'stick') {
      if (ZX.stick) return;  // one thumb steers
      ZX.stick = {id: e.pointerId, x0: e.clientX, y0: e.clientY, dx: 0, dy: 0};
    } else if (name === 'bottom' || name === 'top') {
      ZX.held[e.pointerId] = name;
    } else if (name === 'esc') {
      ZX.pushKey('Escape', '', 0);
      control.classList.add('down');
      setTimeout(function () {
        control.classList.remove('down');
      }, 150);
    } else {
      return;  // the keyboard and full screen act on the click that follows
    }
    try {
      ZX.touchLayer.setPointerCapture(e.pointerId);
    } catch (error) {
    }
    ZX.drawTouch();
  },

  onTouchMove: function (e) {
    if (!ZX.stick || e.pointerId !== ZX.stick.id) return;
    ZX.stick.dx = e.clientX - ZX.stick.x0;
    ZX.stick.dy = e.clientY - ZX.stick.y0;
    ZX.drawTouch();
  },

  onTouchUp: function (e) {
    if (ZX.stick && e.pointerId === ZX.stick.id) ZX.stick = null;
    delete ZX.held[e.pointerId];
    ZX.drawTouch();
  },

  onToolClick: function (e) {
    var control = e.target.closest ? e.target.closest('[data-control]') : null;
    if (!control) return;
    if (control.dataset.control === 'keyboard') ZX.toggleTyping();
    if (control.dataset.control === 'fullscreen') ZX.toggleFullscreen();
  },

  fullscreenPossible: function () {
    var d = document;
    if (window.matchMedia && window.matchMedia('(display-mode: fullscreen)').matches) return false;
    return !!(d.fullscreenEnabled || d.webkitFullscreenEnabled);
  },

  toggleFullscreen: function () {
    var d = document, page = d.documentElement;
    if (d.fullscreenElement || d.webkitFullscreenElement) {
      (d.exitFullscreen || d.webkitExitFullscreen).call(d);
      return;
    }
    var request = page.requestFullscreen || page.webkitRequestFullscreen;
    if (!request) return;
    // Phones turn to landscape where the browser lets a page ask for it.
    var turn = function () {
      if (screen.orientation && screen.orientation.lock) screen.orientation.lock('landscape').catch(function () {});
    };
    var result = request.call(page, {navigationUI: 'hide'});
    if (result && result.then) {
      result.then(turn, function () {});
    } else {
      turn();
    }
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

  // -------------------------------------------------------------------------
  // Offline: the service worker (sw.js) keeps the site's files. When a new
  // build's worker takes over while the page still waits for its first
  // click or touch, the page loads the new build at once.

  keepOffline: function () {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    var updating = !!navigator.serviceWorker.controller;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (updating && !ZX.activated) location.reload();
    });
    navigator.serviceWorker.register('sw.js').catch(function (error) {
      console.warn('ZORAX: the game will need the network each time:', error);
    });
  },

  setUp: function () {
    ZX.canvas = document.getElementById('screen');
    ZX.overlay = document.getElementById('overlay');
    ZX.context = ZX.canvas.getContext('2d', {alpha: false});
    ZX.picture = document.createElement('canvas');
    ZX.pictureContext = ZX.picture.getContext('2d');
    ZX.canPixelate = !!(window.CSS && CSS.supports && CSS.supports('image-rendering', 'pixelated'));
    ZX.touchLayer = document.getElementById('touch');
    ZX.typing = document.getElementById('typing');
    ZX.control('tool-fullscreen').hidden = !ZX.fullscreenPossible();
    ZX.layout();
    window.addEventListener('resize', ZX.layout);
    window.addEventListener('keydown', ZX.onKeyDown);
    window.addEventListener('keyup', ZX.onKeyUp);
    window.addEventListener('blur', ZX.onBlur);
    window.addEventListener('pointerdown', function (e) {
      if (e.pointerType === 'touch') ZX.showTouch();
      ZX.activate();
      ++ZX.clicks;
    });
    // Some browsers start sound only at the end of a touch.
    window.addEventListener('touchend', ZX.unlockAudio);
    ZX.touchLayer.addEventListener('pointerdown', ZX.onTouchDown);
    ZX.touchLayer.addEventListener('pointermove', ZX.onTouchMove);
    ZX.touchLayer.addEventListener('pointerup', ZX.onTouchUp);
    ZX.touchLayer.addEventListener('pointercancel', ZX.onTouchUp);
    ZX.touchLayer.addEventListener('lostpointercapture', ZX.onTouchUp);
    ZX.touchLayer.addEventListener('click', ZX.onToolClick);
    ZX.touchLayer.addEventListener('contextmenu', function (e) {
      e.preventDefault();
    });
    ZX.typing.addEventListener('input', ZX.onTyped);
    ZX.typing.addEventListener('compositionstart', function () {
      ZX.composing = true;
    });
    ZX.typing.addEventListener('compositionend', function () {
      ZX.composing = false;
      ZX.onTyped();
    });
    window.addEventListener('gamepadconnected', function () {
      ZX.padsSeen = true;
      ZX.hideTouch();
    });
    // Redraw at once when the tab comes back (the picture itself is kept).
    document.addEventListener('visibilitychange', function () {
      if (!document.hidden && ZX.width) ZX.draw(0, 0, ZX.width, ZX.height);
    });
    ZX.keepOffline();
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
