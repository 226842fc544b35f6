// The keys pressed, the on-screen keyboard's typing and the game port
// (gamepad and touch controls) as the game reads them.

Object.assign(ZX, {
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
});
