// The page's layout and the picture: the canvas enlarged to fit, the
// controls beside it, the notes over the page.

Object.assign(ZX, {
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
});
