// The page's half of the browser host: its state, time standing still, and
// setting it all up. The game calls in through the ZX functions (web_host.cpp);
// the page itself only queues what happens until the game next waits. The
// other page_*.js files add to ZX by concern; page_start.js, the last, starts it.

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
