// The touch controls: the stick, FIRE and PAUSE, taps on the picture, the
// tool bar and full screen.

Object.assign(ZX, {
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
});
