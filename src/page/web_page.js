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
  message: null,      // the overlay's text
  messageBox: null,   // where notes go: outside the picture (see layout)
  hint: null,         // the one-line hint outside the picture
  bar: null,          // the tool buttons
  help: null,         // how to play by touch, at the first touch of a visit
  helpShown: false,
  canFullscreen: false,
  plan: null,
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
  pressed: 0,        // presses since the game port was last read: 4 bottom, 8 top
  typing: null,      // the hidden text field behind the on-screen keyboard
  typed: '',         // what the field held after the last change
  composing: false,  // the on-screen keyboard is still composing a word

  // Time stands still while the page is hidden or the Runs panel is open:
  // the steady clock the game reads leaves out that time (web_host.cpp; the
  // local clock stays the time of day), and the sound stops.
  hiddenSince: null,  // performance.now() when time began to stand still, or null
  awayTotal: 0,       // milliseconds stood still before that
  standing: {},       // why it stands still now: 'hidden', 'panel'
  tapStart: null,     // a touch on the picture that may be a tap: {id, x, y, at}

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

  // The page's layout. The picture is as large as the page allows beside the
  // controls, which never cover each other, its status line (the last of its
  // 25 text rows) or the areas the device keeps for itself (safe-area
  // insets: a notch, rounded corners, the home bar). Before the first touch,
  // and with a keyboard, a strip below the picture holds the bar (full
  // screen) and a one-line key hint. With the touch controls, the page is
  // either upright, the picture across the full width at the top and the
  // controls below it within thumb reach, or sideways, the picture between
  // two side bars: the stick and the tool buttons on the left, FIRE and
  // PAUSE on the right; whichever shows the larger picture. The notes over
  // the page go outside the picture (ZX.messageBox).

  keyHint: 'Keys: arrows or W A S D fly, Space fires, P pauses, F1 help, Q quits, F2 runs',
  turnHint: 'Turn your phone sideways for a bigger picture',
  phoneWidth: 600,  // CSS pixels across an upright phone at most (a tablet is wider)

  layout: function () {
    var vw = Math.max(1, window.innerWidth), vh = Math.max(1, window.innerHeight);
    var inset = ZX.safeArea();
    var left = Math.min(inset.left, vw - 1), top = Math.min(inset.top, vh - 1);
    var area = {left: left, top: top, right: Math.max(left + 1, vw - inset.right),
                bottom: Math.max(top + 1, vh - inset.bottom)};
    area.width = area.right - area.left;
    area.height = area.bottom - area.top;
    var unit = Math.min(area.width, area.height);
    var page = {vw: vw, vh: vh, area: area, unit: unit, tools: ZX.shownTools(),
                gap: ZX.clamp(Math.round(unit * 0.025), 4, 16),
                tool: ZX.clamp(Math.round(unit * 0.06), 48, 72),
                big: ZX.clamp(Math.round(unit * 0.22), 56, 120)};
    ZX.stickRadius = ZX.clamp(Math.round(unit * 0.12), 40, 72);
    var plan;
    if (ZX.touchShown) {
      var upright = ZX.planUpright(page), sideways = ZX.planSideways(page);
      plan = upright.box.width > sideways.box.width ? upright : sideways;
    } else {
      plan = ZX.planStrip(page);
    }
    ZX.plan = plan;
    var box = plan.box;
    ZX.box = box;
    var c = ZX.canvas;
    c.style.width = box.width + 'px';
    c.style.height = box.height + 'px';
    c.style.left = box.left + 'px';
    c.style.top = box.top + 'px';
    for (var i = 0; i < page.tools.length; ++i) ZX.placeBox(page.tools[i], plan.tools[i]);
    if (plan.buttons) {
      ZX.placeBox(ZX.control('button-top'), plan.buttons.top);
      ZX.placeBox(ZX.control('button-bottom'), plan.buttons.bottom);
      ZX.stickRest = plan.stick;
    }
    ZX.hint.hidden = !plan.hint;
    if (plan.hint) {
      ZX.placeBox(ZX.hint, plan.hint.box);
      // One line, as large as fits (monospace letters are about 0.6 em wide).
      var fit = Math.floor(plan.hint.box.width / (plan.hint.text.length * 0.62));
      ZX.hint.style.fontSize = ZX.clamp(fit, 8, plan.hint.font) + 'px';
      ZX.hint.style.justifyContent = plan.hint.centred ? 'center' : 'flex-start';
      ZX.hint.firstChild.textContent = plan.hint.text;
    }
    ZX.messageBox = plan.message;
    ZX.placeMessage();
    ZX.fitHelp();
    ZX.drawTouch();
    if (ZX.width) ZX.fitCanvas(false);
  },

  clamp: function (v, low, high) {
    return Math.max(low, Math.min(high, v));
  },

  // The safe-area insets as the browser reports them (CSS pixels).
  safeArea: function () {
    var style = getComputedStyle(ZX.control('safe-area'));
    var px = function (v) {
      var n = parseFloat(v);
      return n > 0 ? Math.ceil(n) : 0;
    };
    return {left: px(style.paddingLeft), top: px(style.paddingTop), right: px(style.paddingRight),
            bottom: px(style.paddingBottom)};
  },

  // The tool buttons shown now, in the bar's order: those marked data-touch
  // only with the touch controls.
  shownTools: function () {
    var all = ZX.bar.querySelectorAll('.tool'), shown = [];
    for (var i = 0; i < all.length; ++i) {
      var touchOnly = all[i].hasAttribute('data-touch');
      all[i].hidden = (touchOnly && !ZX.touchShown) || (all[i].id === 'tool-fullscreen' && !ZX.canFullscreen);
      if (!all[i].hidden) shown.push(all[i]);
    }
    return shown;
  },

  // A 4:3 picture of at most this width and height (whole CSS pixels).
  pictureSize: function (width, height) {
    var w = Math.max(4, Math.min(Math.floor(width), Math.floor(Math.max(3, height) * 4 / 3)));
    return {width: w, height: Math.floor(w * 3 / 4)};
  },

  // n squares of `size` in rows of `columns`, the first row's first square at
  // (x, y), rows going down; each row centred on `centreX` when given, else
  // a short last row ends where the others do.
  grid: function (n, columns, size, gap, x, y, centreX) {
    var boxes = [];
    for (var i = 0; i < n; ++i) {
      var row = Math.floor(i / columns), inRow = Math.min(columns, n - row * columns);
      var rowLeft = centreX === undefined ? x + (columns - inRow) * (size + gap)
                                          : centreX - (inRow * size + (inRow - 1) * gap) / 2;
      boxes.push({left: rowLeft + (i % columns) * (size + gap), top: y + row * (size + gap), width: size,
                  height: size});
    }
    return boxes;
  },

  // No touch controls: the picture and below it a strip, the key hint on the
  // left and the tools on the right.
  planStrip: function (page) {
    var a = page.area, gap = Math.min(page.gap, 8), t = page.tool, n = page.tools.length;
    var strip = t + 2 * gap;
    var size = ZX.pictureSize(a.width, a.height - strip);
    var box = {left: a.left + Math.floor((a.width - size.width) / 2),
               top: a.top + Math.floor((a.height - size.height - strip) / 2), width: size.width, height: size.height};
    var barWidth = n > 0 ? n * t + (n - 1) * gap : 0;
    // The strip is as wide as the picture, or wider where the picture is small.
    var span = Math.min(a.width, Math.max(box.width, barWidth + 240));
    var stripLeft = a.left + Math.floor((a.width - span) / 2), stripTop = box.top + box.height;
    var tools = [];
    for (var i = 0; i < n; ++i) {
      tools.push({left: stripLeft + span - gap - t - i * (t + gap), top: stripTop + gap, width: t, height: t});
    }
    var text = {left: stripLeft + gap, top: stripTop, width: Math.max(0, span - barWidth - 3 * gap), height: strip};
    return {box: box, tools: tools, message: text,
            hint: {box: text, text: ZX.keyHint, font: 16}};
  },

  // Upright: the picture across the top, a line under it, and at the bottom
  // the stick on the left and FIRE over PAUSE on the right, with the tool
  // buttons over them on the right half (the left half is the stick's), all
  // in the lower half within thumb reach.
  planUpright: function (page) {
    var a = page.area, gap = page.gap, t = page.tool, n = page.tools.length;
    // Only a phone is asked to turn: a tablet's picture is large either way.
    var upright = page.vh > page.vw && page.vw < ZX.phoneWidth;
    var line = upright ? ZX.clamp(Math.round(page.unit * 0.04), 12, 18) : 0;
    var lineHeight = upright ? Math.round(line * 1.5) : 0;
    var big = Math.min(page.big, Math.floor((a.width - 3 * gap) / 2));
    var full = ZX.pictureSize(a.width, a.height);
    // The tool buttons in rows on the right half; in one row across the page
    // where more rows would leave no room for the picture's full width.
    var columns, toolsHeight, fixed, spare;
    var tryColumns = function (c) {
      columns = Math.max(1, Math.min(n, c));
      var rows = Math.ceil(n / columns);
      toolsHeight = rows > 0 ? rows * (t + gap) - gap : 0;
      fixed = lineHeight + toolsHeight + 5 * gap;
      spare = Math.floor((a.height - fixed - full.height) / 2);
    };
    tryColumns(Math.floor((a.width / 2 - gap) / (t + gap)));
    if (spare < 48) tryColumns(Math.floor((a.width - gap) / (t + gap)));
    var size = full;
    if (spare >= 48) {
      big = Math.max(48, Math.min(big, spare));
    } else {
      big = 48;
      size = ZX.pictureSize(a.width, a.height - fixed - 2 * big);
    }
    var box = {left: a.left + Math.floor((a.width - size.width) / 2), top: a.top, width: size.width,
               height: size.height};
    var bottomTop = a.bottom - gap - big, topTop = bottomTop - gap - big;
    var buttonX = a.right - gap - big;
    var toolsTop = topTop - gap - toolsHeight;
    var r = Math.max(16, Math.min(ZX.stickRadius, big + gap / 2, (buttonX - a.left - 2 * gap) / 2));
    var plan = {
      box: box,
      tools: ZX.grid(n, columns, t, gap, a.right - gap - columns * (t + gap) + gap, toolsTop),
      buttons: {top: {left: buttonX, top: topTop, width: big, height: big},
                bottom: {left: buttonX, top: bottomTop, width: big, height: big}},
      stick: {x: a.left + gap + r, y: bottomTop - gap / 2, r: r},
      message: {left: a.left + gap, top: box.top + box.height + lineHeight, width: a.width - 2 * gap,
                height: Math.max(lineHeight, toolsTop - gap - box.top - box.height - lineHeight)},
    };
    if (upright) {
      plan.hint = {box: {left: a.left + gap, top: box.top + box.height + gap / 2, width: a.width - 2 * gap,
                         height: lineHeight},
                   text: ZX.turnHint, font: line, centred: true};
    }
    return plan;
  },

  // Sideways: the picture between two bars; on the left the tool buttons at
  // the top and the stick below them, on the right FIRE over PAUSE at the
  // bottom.
  planSideways: function (page) {
    var a = page.area, gap = page.gap, t = page.tool, n = page.tools.length;
    var side = Math.max(48, t) + 2 * gap;
    var size = ZX.pictureSize(a.width - 2 * side, a.height);
    var bar = Math.floor((a.width - size.width) / 2);
    var columns = Math.max(1, Math.min(n, Math.floor((bar - gap) / (t + gap))));
    var rowsFit = Math.max(1, Math.floor((a.height - gap) / (t + gap)));
    if (Math.ceil(n / columns) > rowsFit) {
      columns = Math.ceil(n / rowsFit);
      size = ZX.pictureSize(a.width - 2 * (columns * (t + gap) + gap), a.height);
      bar = Math.floor((a.width - size.width) / 2);
    }
    var box = {left: a.left + bar, top: a.top + Math.floor((a.height - size.height) / 2), width: size.width,
               height: size.height};
    var rightBar = a.right - box.left - box.width;
    var big = Math.max(48, Math.min(page.big, rightBar - 2 * gap, Math.floor((a.height - 3 * gap) / 2)));
    var buttonX = box.left + box.width + Math.floor((rightBar - big) / 2);
    var bottomTop = a.bottom - gap - big, topTop = bottomTop - gap - big;
    var rows = Math.ceil(n / columns), toolsBottom = a.top + gap + (rows > 0 ? rows * (t + gap) : 0);
    var r = Math.min(ZX.stickRadius, (a.bottom - gap - toolsBottom) / 2, (bar - 2 * gap) / 2);
    var stick;
    if (r >= 24) {
      stick = {x: a.left + bar / 2, y: a.bottom - gap - r, r: r};
    } else {
      // No room under the tools: the stick rests over the picture's lower
      // left, above its status line.
      r = Math.min(ZX.stickRadius, box.height / 3);
      stick = {x: box.left + gap + r, y: box.top + box.height * 24 / 25 - gap - r, r: r};
    }
    var message = {left: buttonX - Math.floor((rightBar - big) / 2) + gap / 2, top: a.top + gap,
                   width: rightBar - gap, height: topTop - gap - a.top - gap};
    if (message.height < 40) {
      message = {left: a.left + gap / 2, top: toolsBottom, width: bar - gap, height: stick.y - stick.r - toolsBottom};
    }
    return {
      box: box,
      tools: ZX.grid(n, columns, t, gap, 0, a.top + gap, a.left + bar / 2),
      buttons: {top: {left: buttonX, top: topTop, width: big, height: big},
                bottom: {left: buttonX, top: bottomTop, width: big, height: big}},
      stick: stick,
      message: message,
    };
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
    if (!ZX.activated && ZX.overlay.dataset.state === 'loading') ZX.showOverlay('start', ZX.startInvitation());
  },

  // "Click or press a key to play", with touch where the device has it.
  invitation: function (what) {
    return (navigator.maxTouchPoints > 0 ? 'Touch, click' : 'Click') + ' or press a key to ' + what;
  },

  // The first note, before any click or key: a run watched meanwhile
  // (?replay=) plays without its sound until then.
  startInvitation: function () {
    var watching = typeof ZXRuns !== 'undefined' && ZXRuns.watching;
    return ZX.invitation(watching ? 'turn the sound on' : 'play');
  },

  showOverlay: function (state, text) {
    ZX.overlay.dataset.state = state;
    ZX.message.textContent = text;
    ZX.overlay.hidden = false;
    ZX.placeMessage();
  },

  // The note over the page: in the middle while there is no picture (or the
  // program stopped), else outside the picture, where the layout keeps room
  // for it. The key hint steps aside meanwhile.
  placeMessage: function () {
    var m = ZX.message, box = ZX.messageBox, state = ZX.overlay.dataset.state;
    var outside = box && box.width > 0 && box.height > 0 && (state === 'start' || state === 'ended');
    if (!outside) {
      m.style.cssText = '';
    } else {
      ZX.placeBox(m, box);
      m.style.right = m.style.bottom = 'auto';
      // As large as fits in two lines, up to 20 px.
      var characters = Math.max(1, m.textContent.length);
      var font = Math.floor(Math.min(20, box.height / 3, (2 * box.width) / (characters * 0.62)));
      m.style.fontSize = Math.max(9, font) + 'px';
    }
    var noted = !ZX.overlay.hidden && outside;
    ZX.hint.style.visibility = noted ? 'hidden' : '';
  },

  // A click, a touch or a key press: the player is here. Sound may start now.
  activate: function () {
    if (ZX.overlay.dataset.state === 'start') ZX.hideOverlay();
    ZX.activated = true;
    ZX.unlockAudio();
    var focused = document.activeElement;
    if (focused !== ZX.canvas && focused !== ZX.typing) ZX.canvas.focus({preventScroll: true});
  },

  hideOverlay: function () {
    ZX.overlay.hidden = true;
    ZX.placeMessage();
  },

  showEnded: function () {
    ZX.showOverlay('ended', ZX.invitation('play again'));
  },

  takeClicks: function () {
    var n = ZX.clicks;
    ZX.clicks = 0;
    if (n > 0 && ZX.overlay.dataset.state === 'ended') ZX.hideOverlay();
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
    // F2 opens the Runs panel (the game has no use for it).
    if (e.key === 'F2' && !e.ctrlKey && !e.shiftKey && typeof ZXRuns !== 'undefined') {
      if (!e.repeat) ZXRuns.toggle();
      return;
    }
    if (ZX.overlay.dataset.state === 'ended') ZX.hideOverlay();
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
    // The buttons down now, and those pressed since the last reading (a tap
    // over before this reading still counts: web_host.cpp holds it down
    // until the game has seen it).
    var held = 0;
    for (var id in ZX.held) held |= ZX.held[id] === 'bottom' ? 1 : 2;
    HEAPU32[w + 14] = held | ZX.pressed;
    ZX.pressed = 0;
  },

  // -------------------------------------------------------------------------
  // Touch. The controls appear at the first touch and step aside at the
  // first key or gamepad press, until the next touch. A thumb put down on
  // the left half of the page is the centre of a joystick; its offset from
  // there, full at stickRadius, is the deflection. The two buttons on the
  // right are the joystick's buttons, down while touched; several touches
  // work at once; a tap however short counts. The bar adds Esc, which
  // types Esc, and the keyboard button, which opens the on-screen keyboard.
  // At the first touch of a visit a note explains them all.

  showTouch: function () {
    if (ZX.touchShown) return;
    ZX.touchShown = true;
    ZX.touchLayer.hidden = false;
    ZX.layout();
    if (!ZX.helpShown) {
      ZX.helpShown = true;
      ZX.help.hidden = false;
      document.body.classList.add('explaining');
      ZX.fitHelp();
    }
  },

  hideTouch: function () {
    if (!ZX.touchShown) return;
    ZX.touchShown = false;
    ZX.touchLayer.hidden = true;
    ZX.stick = null;
    ZX.held = {};
    ZX.closeHelp();
    ZX.layout();
  },

  closeHelp: function () {
    ZX.help.hidden = true;
    document.body.classList.remove('explaining');
  },

  // The explanation in a font that lets it fit the page.
  fitHelp: function () {
    if (!ZX.help || ZX.help.hidden) return;
    var vw = window.innerWidth, vh = window.innerHeight;
    var font = 16;
    ZX.help.style.fontSize = font + 'px';
    var panel = ZX.help.firstElementChild;
    while (font > 8 && (panel.scrollHeight > vh || panel.scrollWidth > vw)) {
      font -= 1;
      ZX.help.style.fontSize = font + 'px';
    }
  },

  control: function (name) {
    return document.getElementById(name);
  },

  place: function (element, x, y, size) {
    element.style.left = Math.round(x - size / 2) + 'px';
    element.style.top = Math.round(y - size / 2) + 'px';
    element.style.width = element.style.height = Math.round(size) + 'px';
  },

  placeBox: function (element, box) {
    element.style.left = Math.round(box.left) + 'px';
    element.style.top = Math.round(box.top) + 'px';
    element.style.width = Math.max(0, Math.round(box.width)) + 'px';
    element.style.height = Math.max(0, Math.round(box.height)) + 'px';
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
      ZX.place(stick, ZX.stickRest.x, ZX.stickRest.y, 2 * (ZX.stickRest.r || r));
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
    var b = ZX.box;
    if (!control && e.clientX >= b.left && e.clientX < b.left + b.width && e.clientY >= b.top &&
        e.clientY < b.top + b.height) {
      ZX.tapStart = {id: e.pointerId, x: e.clientX, y: e.clientY, at: performance.now()};
    }
    if (name === 'stick') {
      if (ZX.stick) return;  // one thumb steers
      ZX.stick = {id: e.pointerId, x0: e.clientX, y0: e.clientY, dx: 0, dy: 0};
    } else if (name === 'bottom' || name === 'top') {
      ZX.held[e.pointerId] = name;
      ZX.pressed |= name === 'bottom' ? 4 : 8;
    } else {
      if (ZX.tapStart && ZX.tapStart.id === e.pointerId) ZX.touchLayer.setPointerCapture(e.pointerId);
      return;
    }
    try {
      ZX.touchLayer.setPointerCapture(e.pointerId);
    } catch (error) {
    }
    ZX.drawTouch();
  },

  // A tap on the picture (short, and still: not a push of the stick) is
  // Enter where the game waits for any key, and at the high-score name it
  // opens the on-screen keyboard. Elsewhere it does nothing.
  tapMs: 400,
  tapMove: 12,

  tapPicture: function () {
    var text = window.zorax.screenText();
    if (/You got a high score!/.test(text) && /Name:/.test(text)) {
      if (document.activeElement !== ZX.typing) ZX.toggleTyping();
    } else if (/Press any key|Level complete!/i.test(text)) {
      ZX.pushKey('Enter', '', 0);
    }
  },

  onTouchMove: function (e) {
    if (!ZX.stick || e.pointerId !== ZX.stick.id) return;
    ZX.stick.dx = e.clientX - ZX.stick.x0;
    ZX.stick.dy = e.clientY - ZX.stick.y0;
    ZX.drawTouch();
  },

  onTouchUp: function (e) {
    var t = ZX.tapStart;
    if (t && t.id === e.pointerId) {
      ZX.tapStart = null;
      if (e.type === 'pointerup' && performance.now() - t.at < ZX.tapMs &&
          Math.abs(e.clientX - t.x) < ZX.tapMove && Math.abs(e.clientY - t.y) < ZX.tapMove) {
        ZX.tapPicture();
      }
    }
    if (ZX.stick && e.pointerId === ZX.stick.id) ZX.stick = null;
    delete ZX.held[e.pointerId];
    ZX.drawTouch();
  },

  // The bar: Esc acts at once; the keyboard and full screen on the click
  // that follows (browsers open a keyboard or go full screen only then).
  onToolDown: function (e) {
    var control = e.target.closest ? e.target.closest('[data-control]') : null;
    // A touch here moves no focus: the on-screen keyboard stays open.
    if (e.pointerType === 'touch') e.preventDefault();
    if (!control || control.dataset.control !== 'esc') return;
    ZX.pushKey('Escape', '', 0);
    control.classList.add('down');
    setTimeout(function () {
      control.classList.remove('down');
    }, 150);
  },

  onToolClick: function (e) {
    var control = e.target.closest ? e.target.closest('[data-control]') : null;
    if (!control) return;
    if (control.dataset.control === 'keyboard') ZX.toggleTyping();
    if (control.dataset.control === 'fullscreen') ZX.toggleFullscreen();
    // A mouse click leaves the keys with the game.
    if (control.dataset.control === 'fullscreen' && document.activeElement !== ZX.typing) {
      ZX.canvas.focus({preventScroll: true});
    }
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
      if (a.context.state === 'suspended' && a.context.currentTime < a.end && ZX.hiddenSince === null) {
        a.context.resume();
      }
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
    // A resume asked for just before the page was hidden may start the
    // audio device only afterwards, past the suspend: stop it again then.
    context.addEventListener('statechange', function () {
      if (context.state === 'running' && ZX.hiddenSince !== null) context.suspend();
    });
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
    if (a.context.state === 'suspended' && ZX.hiddenSince === null) a.context.resume();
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
  // A hidden page (another tab, another app, the screen locked): the steady
  // clock the game reads stands still (awayMs is left out of it; the local
  // clock stays the time of day) and so does the audio clock, with the tones
  // still to play; both go on when the page is shown again, as if no time had
  // passed. The game itself waits meanwhile (web_host.cpp).

  // 1 while the page is hidden, 2 while only the Runs panel holds the game
  // (web_host.cpp looks more often then), else 0.
  pageHidden: function () {
    return ZX.standing.hidden ? 1 : ZX.standing.panel ? 2 : 0;
  },

  awayMs: function () {
    return ZX.awayTotal + (ZX.hiddenSince !== null ? performance.now() - ZX.hiddenSince : 0);
  },

  onVisibility: function () {
    ZX.standStill('hidden', document.hidden);
    // Redraw at once (the picture itself is kept).
    if (!document.hidden && ZX.width) ZX.draw(0, 0, ZX.width, ZX.height);
  },

  // Time stands still for `why` ('hidden', 'panel') or goes on again: the
  // clocks and the sound stop while any reason holds.
  standStill: function (why, still) {
    var a = ZX.audio;
    if (!!ZX.standing[why] === still) return;
    if (still) ZX.standing[why] = true; else delete ZX.standing[why];
    var any = Object.keys(ZX.standing).length > 0;
    if (any) {
      if (ZX.hiddenSince !== null) return;
      ZX.hiddenSince = performance.now();
      // Also when a resume is still under way.
      if (a && a.context.state !== 'closed') a.context.suspend();
      return;
    }
    if (ZX.hiddenSince !== null) {
      ZX.awayTotal += performance.now() - ZX.hiddenSince;
      ZX.hiddenSince = null;
      if (a && a.context.state === 'suspended' && a.context.currentTime < a.end) {
        a.context.resume();
        ZX.stopAudioWhenIdle();
      }
    }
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
    ZX.message = document.getElementById('message');
    ZX.hint = document.getElementById('hint');
    ZX.bar = document.getElementById('bar');
    ZX.help = document.getElementById('help');
    ZX.context = ZX.canvas.getContext('2d', {alpha: false});
    ZX.picture = document.createElement('canvas');
    ZX.pictureContext = ZX.picture.getContext('2d');
    ZX.canPixelate = !!(window.CSS && CSS.supports && CSS.supports('image-rendering', 'pixelated'));
    ZX.touchLayer = document.getElementById('touch');
    ZX.typing = document.getElementById('typing');
    ZX.canFullscreen = ZX.fullscreenPossible();
    ZX.help.querySelector('[data-help="fullscreen"]').hidden = !ZX.canFullscreen;
    if (document.hidden) ZX.standStill('hidden', true);
    ZX.layout();
    window.addEventListener('resize', ZX.layout);
    window.addEventListener('orientationchange', ZX.layout);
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
    ZX.bar.addEventListener('pointerdown', ZX.onToolDown);
    ZX.bar.addEventListener('click', ZX.onToolClick);
    [ZX.touchLayer, ZX.bar, ZX.help].forEach(function (layer) {
      layer.addEventListener('contextmenu', function (e) {
        e.preventDefault();
      });
    });
    // Any tap ends the explanation; it acts on nothing else.
    ZX.help.addEventListener('pointerdown', function (e) {
      e.preventDefault();
      ZX.closeHelp();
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
    document.addEventListener('visibilitychange', ZX.onVisibility);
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
