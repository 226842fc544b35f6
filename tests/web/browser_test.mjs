// The browser build in headless Chromium. On a desktop-sized page: the page
// loads and plays, keys reach the game as DOS keystrokes, a gamepad is the
// joystick, a changed setting survives a reload through the browser's
// storage, a Standard game flies, and a key held down is let go before the
// next screen takes keys. On a phone-sized page with a touch
// screen: the touch controls steer the menus and the ship, pause, and play a
// whole game through to a high score named on the on-screen keyboard; the
// web app manifest and the service worker are valid, the game starts with
// the network off after one visit, and a new build replaces the kept files.
//
//   node tests/web/browser_test.mjs SITE_FOLDER
//
// SITE_FOLDER is what `make web` builds (build-web/site). The page is served
// from this machine only; Chromium gets fresh profiles that are removed at
// the end. The last play frames are saved as browser_play.png and
// browser_phone.png beside the site.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

const site = path.resolve(process.argv[2] || 'build-web/site');
const chromiumPath = process.env.ZORAX_CHROMIUM || '/usr/bin/chromium';
const contentTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
};
const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// EGA colours as the canvas shows them.
const GREEN = [0x00, 0xaa, 0x00];
const TEAL = [0x00, 0xaa, 0xaa];
const WHITE = [0xff, 0xff, 0xff];

let server;
let profile;
let browser;
let page;
const pageErrors = [];
// The phone: a browser of its own, with a touch screen.
let phoneProfile;
let phone;
let cdp;

// When set, the server hands out the site as a new build would be: another
// service worker version, and a page that says so.
let nextBuild = false;
const nextBuildMark = '<!-- the next build -->';

function siteFile(name, data) {
  if (!nextBuild) return data;
  if (name.endsWith('/sw.js')) return data.toString().replace(/var VERSION = '[^']*'/, "var VERSION = 'next-build'");
  if (name.endsWith('/index.html')) return data.toString().replace('</head>', nextBuildMark + '\n</head>');
  return data;
}

// A static file server for the site folder, on a free port of 127.0.0.1.
function serveSite() {
  const s = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (name === '/') name = '/index.html';
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, {
        'Content-Type': contentTypes[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      response.end(siteFile(file, data));
    });
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

const screenText = () => page.evaluate(() => window.zorax.screenText());

// Waits until the screen shows `text` (the game runs at its own pace).
async function waitForText(text, timeout = 20000) {
  try {
    await page.waitForFunction((t) => window.zorax && window.zorax.screenText().includes(t), text, { timeout });
  } catch (error) {
    const shown = await screenText().catch(() => '(no screen)');
    throw new Error(`"${text}" never appeared (${error.message}); the screen shows:\n${shown}`);
  }
}

// The line of the screen that holds `label`, blanks squeezed, without the
// menu's pointer.
async function lineWith(label) {
  const line = (await screenText()).split('\n').find((l) => l.includes(label));
  return line === undefined ? undefined : line.replace(/\s+/g, ' ').trim().replace(/^> /, '');
}

// Pixels of the picture on show (at the game's own resolution) in a colour,
// read back from the canvas that holds it at that size.
function pixelsIn(colour) {
  return page.evaluate((c) => {
    const context = ZX.pixelated ? ZX.context : ZX.pictureContext;
    const data = context.getImageData(0, 0, ZX.width, ZX.height).data;
    const found = [];
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] === c[0] && data[i + 1] === c[1] && data[i + 2] === c[2]) found.push(i / 4);
    }
    return found;
  }, colour);
}

// The share of `a` also in `b`.
function overlap(a, b) {
  const inB = new Set(b);
  return a.filter((p) => inB.has(p)).length / Math.max(1, a.length);
}

async function press(key, times = 1) {
  for (let i = 0; i < times; ++i) {
    await page.keyboard.press(key);
    // One keystroke per frame or so, as a player types.
    await page.waitForTimeout(60);
  }
}

// From the page's first picture to the main menu.
async function loadToMenu() {
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await waitForText('ZORAX');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
  await page.locator('#overlay').click();
  assert.equal(await page.locator('#overlay').isHidden(), true, 'the click hides the note over the game');
  assert.equal(await page.locator('#touch').isHidden(), true, 'a mouse brings up no touch controls');
  await press('Enter');
  await waitForText('Start Game');
}

// The row the menu's pointer is on.
async function pointedRow() {
  const line = (await screenText()).split('\n').find((l) => l.trim().startsWith('> '));
  return line === undefined ? '' : line.trim().slice(2).trim();
}

// Moves the pointer with the arrow keys until it is on the row that starts
// with `label`. Each key waits for the pointer to move: a menu takes one
// move per pass, as it did with the keyboard's own repeat.
async function pointAt(label, key = 'ArrowDown') {
  for (let i = 0; i < 16; ++i) {
    const row = await pointedRow();
    if (row.startsWith(label)) return;
    await page.keyboard.press(key);
    await page
      .waitForFunction((r) => {
        const line = window.zorax.screenText().split('\n').find((l) => l.trim().startsWith('> '));
        return line !== undefined && line.trim().slice(2).trim() !== r;
      }, row, { timeout: 2000 })
      .catch(() => {});
  }
  throw new Error(`the pointer never reached ${label}; it is on ${await pointedRow()}`);
}

async function openSettings() {
  await pointAt('Settings');
  await press('Enter');
  await waitForText('Ship colour:');
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'zorax.wasm')), `no browser build in ${site} (make web)`);
  server = await serveSite();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-chromium-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 960, height: 720 },
    args: chromiumArgs,
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
});

after(async () => {
  if (browser) await browser.close();
  if (phone) await phone.close();
  if (server) server.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
  if (phoneProfile) fs.rmSync(phoneProfile, { recursive: true, force: true });
});

test('the title and the menu answer the keyboard', async () => {
  await loadToMenu();
  const menu = await screenText();
  for (const row of ['Start Game', 'Target Practice', 'Settings', 'High Scores', 'Quit to DOS']) {
    assert.ok(menu.includes(row), `the menu shows ${row}`);
  }
  assert.equal(await pointedRow(), 'Start Game');
  await pointAt('Instructions');
  await pointAt('Start Game', 'ArrowUp');
});

test('the canvas holds the picture at its own size where the browser enlarges it well', async () => {
  // 320 x 200 at 960 x 720: three times across, 3.6 times down; the browser
  // enlarges it without smoothing.
  const shown = () =>
    page.evaluate(() => ({
      width: ZX.canvas.width,
      height: ZX.canvas.height,
      rendering: getComputedStyle(ZX.canvas).imageRendering,
      cssWidth: ZX.canvas.getBoundingClientRect().width,
      cssHeight: ZX.canvas.getBoundingClientRect().height,
    }));
  let canvas = await shown();
  assert.deepEqual([canvas.width, canvas.height, canvas.rendering], [320, 200, 'pixelated']);
  assert.deepEqual([canvas.cssWidth, canvas.cssHeight], [960, 720]);
  // At 400 x 300 the nearest pixel would make every fourth column twice as
  // wide: the picture is enlarged twice over and shrunk smoothly instead.
  await page.setViewportSize({ width: 400, height: 300 });
  await page.waitForFunction(() => ZX.canvas.width !== 320);
  canvas = await shown();
  assert.deepEqual([canvas.width, canvas.height, canvas.rendering], [640, 400, 'auto']);
  assert.deepEqual([canvas.cssWidth, canvas.cssHeight], [400, 300]);
  // The picture on that canvas is the game's: each pixel a 2 x 2 block of its colour.
  const same = await page.evaluate(() => {
    const big = ZX.context.getImageData(0, 0, ZX.canvas.width, ZX.canvas.height).data;
    const small = ZX.image.data;
    for (let y = 0; y < ZX.height; ++y) {
      for (let x = 0; x < ZX.width; ++x) {
        for (let c = 0; c < 3; ++c) {
          const v = small[(y * ZX.width + x) * 4 + c];
          if (big[((2 * y) * 640 + 2 * x) * 4 + c] !== v || big[((2 * y + 1) * 640 + 2 * x + 1) * 4 + c] !== v) return false;
        }
      }
    }
    return true;
  });
  assert.ok(same, 'the enlarged picture matches the game\'s');
  await page.setViewportSize({ width: 960, height: 720 });
  await page.waitForFunction(() => ZX.canvas.width === 320);
});

test('keys the game uses do nothing else; keys the browser needs stay with it', async () => {
  // Keys the menu ignores, sent as page events: the page cancels the
  // browser's own action (F1 help, Ctrl+S save page, Ctrl+F find, ...).
  const cancelled = await page.evaluate(() => {
    const send = (key, options = {}) =>
      !window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true, ...options }));
    return {
      F1: send('F1'), ctrlS: send('s', { ctrlKey: true, code: 'KeyS' }), ctrlF: send('f', { ctrlKey: true }),
      backspace: send('Backspace'), tab: send('Tab'), pageUp: send('PageUp'),
      F5: send('F5'), F11: send('F11'), F12: send('F12'), ctrlR: send('r', { ctrlKey: true }),
      ctrlShiftI: send('I', { ctrlKey: true, shiftKey: true }), altLeft: send('ArrowLeft', { altKey: true }),
      metaS: send('s', { metaKey: true }),
    };
  });
  assert.deepEqual(cancelled, {
    F1: true, ctrlS: true, ctrlF: true, backspace: true, tab: true, pageUp: true,
    F5: false, F11: false, F12: false, ctrlR: false, ctrlShiftI: false, altLeft: false, metaS: false,
  });
  await page.waitForTimeout(200);
  assert.equal(await pointedRow(), 'Start Game', 'none of them moved the menu');
});

test('a gamepad is the joystick', async () => {
  // A standard pad, as the Gamepad API reports one.
  await page.evaluate(() => {
    const buttons = Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
    window.pad = { connected: true, mapping: 'standard', axes: [0, 0, 0, 0], buttons };
    navigator.getGamepads = () => [window.pad];
    window.dispatchEvent(new Event('gamepadconnected'));
  });
  const setPad = (change) => page.evaluate(change);
  const waitForRow = (label) =>
    page.waitForFunction((l) => window.zorax.screenText().includes('> ' + l), label, { timeout: 5000 });

  await setPad(() => { window.pad.buttons[13].pressed = true; });  // d-pad down
  await waitForRow('Target Practice');
  await setPad(() => { window.pad.buttons[13].pressed = false; });
  await page.waitForTimeout(300);
  assert.equal(await pointedRow(), 'Target Practice', 'one move for one push');
  await setPad(() => { window.pad.axes[1] = -1; });  // stick up
  await waitForRow('Start Game');
  await setPad(() => { window.pad.axes[1] = 0; });
  // Unplugged: centred, buttons up, and the keyboard carries on.
  await setPad(() => { navigator.getGamepads = () => [null]; });
  await page.waitForTimeout(300);
  assert.equal(await pointedRow(), 'Start Game');
});

test('the settings screen shows the defaults, nothing saved yet', async () => {
  await openSettings();
  assert.equal(await lineWith('Ship colour:'), 'Ship colour: Green');
  assert.ok((await pixelsIn(GREEN)).length > 0, 'the ship preview is green');
  assert.equal(await page.evaluate(() => window.zorax.readDataFile('ZORAX.CFG')), null, 'nothing saved yet');
});

test('the speaker plays square waves through Web Audio', async () => {
  // The game's tones reach the page: switching sound effects back on beeps.
  await page.evaluate(() => {
    window.toneCalls = [];
    const tone = ZX.tone;
    ZX.tone = (frequency, seconds) => {
      window.toneCalls.push([frequency, seconds]);
      tone(frequency, seconds);
    };
  });
  await press('Enter');
  assert.equal(await lineWith('Sound effects:'), 'Sound effects: Disabled');
  await press('Enter');
  assert.equal(await lineWith('Sound effects:'), 'Sound effects: Enabled');
  await page.waitForFunction(() => window.toneCalls.length >= 2);
  const calls = await page.evaluate(() => window.toneCalls);
  assert.equal(calls[0][0], 440);
  assert.ok(Math.abs(calls[0][1] - 0.5 / 18.2) < 1e-9, `half a clock tick: ${calls[0][1]}`);
  assert.deepEqual(calls[1], [0, 0.05 / 18.2]);

  // A tone of the page's speaker, listened to while it sounds.
  const heard = await page.evaluate(async () => {
    const a = ZX.audio;
    const analyser = a.context.createAnalyser();
    analyser.fftSize = 4096;
    a.gain.connect(analyser);
    ZX.tone(440, 0.6);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const samples = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(samples);
    let peak = 0, rises = 0, high = 0;
    for (let i = 0; i < samples.length; ++i) {
      peak = Math.max(peak, Math.abs(samples[i]));
      if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) ++rises;
      if (Math.abs(samples[i]) > 0.07) ++high;
    }
    a.gain.disconnect(analyser);
    return { state: a.context.state, peak, high: high / samples.length,
             frequency: (rises * a.context.sampleRate) / samples.length };
  });
  assert.equal(heard.state, 'running');
  assert.ok(heard.peak > 0.08 && heard.peak < 0.15, `a modest level: ${heard.peak}`);
  assert.ok(Math.abs(heard.frequency - 440) < 15, `440 Hz: ${heard.frequency}`);
  assert.ok(heard.high > 0.8, `a square wave stays at its level most of the time: ${heard.high}`);
});

test('a changed ship colour is saved and survives a reload', async () => {
  // Down to the ship colour, one colour on.
  await pointAt('Ship colour:');
  await press('ArrowRight');
  assert.equal(await lineWith('Ship colour:'), 'Ship colour: Teal');
  const storedBefore = await page.evaluate(() => window.zorax.storedSaves());
  // Leaving the settings screen saves them.
  await press('Escape');
  await waitForText('Start Game');
  await page.waitForFunction((n) => window.zorax.storedSaves() > n, storedBefore, { timeout: 10000 });
  const file = await page.evaluate(() => window.zorax.readDataFile('ZORAX.CFG'));
  assert.ok(file && file.includes('COLOUR\r\n 3 \r\n'), `ZORAX.CFG holds colour 3:\n${file}`);

  await page.reload();
  await page.waitForFunction(() => window.zorax && window.zorax.screenText().includes('ZORAX'));
  await loadToMenu();
  await openSettings();
  assert.equal(await lineWith('Ship colour:'), 'Ship colour: Teal');
  assert.ok((await pixelsIn(TEAL)).length > 0, 'the ship preview is teal');
  assert.equal((await pixelsIn(GREEN)).length, 0, 'no green left in the preview');
  await press('Escape');
  await waitForText('Start Game');
});

test('a Standard game starts and the ship flies', async () => {
  // The menu keeps the row chosen last: up to Start Game.
  await pointAt('Start Game', 'ArrowUp');
  await press('Enter');
  await waitForText('LIVES:');
  assert.match(await lineWith('LIVES:'), /LIVES: 3 SCORE: 0 LEVEL: 1/);

  // At rest the star field stands still; after some thrust it drifts by.
  await page.waitForTimeout(400);
  const resting = await pixelsIn(WHITE);
  await page.waitForTimeout(400);
  assert.ok(overlap(resting, await pixelsIn(WHITE)) > 0.95, 'the stars stand still before any thrust');
  assert.ok((await pixelsIn(TEAL)).length > 0, 'the ship flies in its saved colour');

  await press('w', 8);
  await page.waitForTimeout(300);
  const flying = await pixelsIn(WHITE);
  await page.waitForTimeout(300);
  const later = await pixelsIn(WHITE);
  assert.ok(overlap(flying, later) < 0.9, `the stars move once the ship flies (${overlap(flying, later)})`);
  assert.ok(overlap(resting, later) < 0.9, 'the view has left the start');

  const shot = path.join(path.dirname(site), 'browser_play.png');
  await page.screenshot({ path: shot });
  assert.ok(fs.statSync(shot).size > 1000, 'a screenshot was saved');
});

test('quitting to DOS ends on the goodbye, and a key starts the game again', async () => {
  await press('q');  // quit the game: the question first
  await page.waitForTimeout(300);
  await press('y');
  await waitForText('Start Game');
  await pointAt('Quit to DOS');
  await press('Enter');
  await waitForText('Thanks for playing ZORAX!');
  await page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    return overlay.dataset.state === 'ended' && !overlay.hidden;
  });
  await press('Enter');
  await waitForText('by The ZORAX Team');
  assert.equal(await page.locator('#overlay').isHidden(), true);
});

test('a key held at the title is let go before the menu takes keys', async () => {
  // The title is on show again after the restart above. Enter held: the
  // press ends the title, the browser's own repeats follow (repeat set) and
  // must not choose the menu's first row, Start Game.
  await waitForText('by The ZORAX Team');
  await page.keyboard.down('Enter');
  for (let i = 0; i < 45; ++i) {
    await page.waitForTimeout(33);
    await page.keyboard.down('Enter');
  }
  assert.ok(!(await screenText()).includes('Start Game'), 'the title stays while Enter is held');
  await page.keyboard.up('Enter');
  await waitForText('Start Game');
  await page.waitForTimeout(500);
  assert.ok(!(await screenText()).includes('LIVES:'), 'no game was started by the repeats');
  assert.ok((await screenText()).includes('Start Game'));
});

// ---------------------------------------------------------------------------
// A phone: a touch screen and nothing else.

const fingers = new Map();
const STICK = 1;
const BUTTON = 2;

function touchPoints(ids) {
  return ids.map((id) => ({ id, x: fingers.get(id).x, y: fingers.get(id).y }));
}

async function fingerDown(id, x, y) {
  fingers.set(id, { x, y });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touchPoints([...fingers.keys()]) });
}

async function fingerMove(id, x, y) {
  fingers.set(id, { x, y });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: touchPoints([...fingers.keys()]) });
}

async function fingerUp(id) {
  const points = touchPoints([id]);
  fingers.delete(id);
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: points });
}

// The middle of one of the touch controls, in CSS pixels.
function centreOf(id) {
  return page.evaluate((i) => {
    const r = document.getElementById(i).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, id);
}

// A touch of a button, held for a moment as a finger does.
async function tap(id, hold = 150) {
  const c = await centreOf(id);
  await fingerDown(BUTTON, c.x, c.y);
  await page.waitForTimeout(hold);
  await fingerUp(BUTTON);
}

// Taps the bottom button until the screen shows `text`.
async function tapUntil(text, id = 'button-bottom') {
  for (let i = 0; i < 10; ++i) {
    await tap(id);
    try {
      await page.waitForFunction((t) => window.zorax.screenText().includes(t), text, { timeout: 1500 });
      return;
    } catch {
      // not yet: the screen waits for a press after a release
    }
  }
  throw new Error(`"${text}" never appeared; the screen shows:\n${await screenText()}`);
}

// Where the thumb goes down on the stick: the left half of the page, low.
async function stickCentre() {
  const size = page.viewportSize();
  return { x: Math.round(size.width * 0.25), y: Math.round(size.height * 0.75) };
}

// The thumb down on the stick and pushed by (fx, fy) of full deflection.
async function stickPush(fx, fy) {
  const c = await stickCentre();
  const r = await page.evaluate(() => ZX.stickRadius);
  if (!fingers.has(STICK)) await fingerDown(STICK, c.x, c.y);
  await fingerMove(STICK, c.x + fx * r, c.y + fy * r);
}

async function stickRelease() {
  const c = await stickCentre();
  await fingerMove(STICK, c.x, c.y);
  await page.waitForTimeout(100);
  await fingerUp(STICK);
}

// Pushes the stick (fx, fy) and back, once per move of the pointer, until
// the pointer is on the row that starts with `label`.
async function stickTo(label, fy = 1, fx = 0) {
  for (let i = 0; i < 16; ++i) {
    const row = await pointedRow();
    if (row.startsWith(label)) return;
    await stickPush(fx, fy);
    await page
      .waitForFunction((r) => {
        const line = window.zorax.screenText().split('\n').find((l) => l.trim().startsWith('> '));
        return line !== undefined && line.trim().slice(2).trim() !== r;
      }, row, { timeout: 2000 })
      .catch(() => {});
    await stickRelease();
  }
  throw new Error(`the pointer never reached ${label}; it is on ${await pointedRow()}`);
}

// The rectangles of the picture, its status line and the controls shown.
function touchLayout() {
  return page.evaluate(() => {
    const rect = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const picture = rect(ZX.canvas);
    const status = { ...picture, top: picture.bottom - (picture.bottom - picture.top) / 25 };
    const controls = [...document.querySelectorAll('#touch [data-control]')]
      .filter((e) => !e.hidden)
      .map((e) => ({ id: e.id, ...rect(e) }));
    return { picture, status, controls, width: window.innerWidth, height: window.innerHeight };
  });
}

function overlaps(a, b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

function checkTouchLayout(layout, what) {
  const w = layout.picture.right - layout.picture.left, h = layout.picture.bottom - layout.picture.top;
  assert.ok(Math.abs(w * 3 - h * 4) <= 4, `${what}: the picture keeps 4:3 (${w} x ${h})`);
  assert.ok(Math.max(w / layout.width, h / layout.height) > 0.99, `${what}: the picture fills the page one way`);
  assert.equal(layout.controls.length >= 5, true, `${what}: the controls are there`);
  for (const c of layout.controls) {
    assert.ok(c.left >= 0 && c.top >= 0 && c.right <= layout.width && c.bottom <= layout.height,
              `${what}: ${c.id} is on the page`);
    assert.ok(!overlaps(c, layout.status), `${what}: ${c.id} leaves the status line free`);
    assert.ok(c.right - c.left >= 36, `${what}: ${c.id} is big enough for a finger`);
  }
  const bottom = layout.controls.find((c) => c.id === 'button-bottom');
  const top = layout.controls.find((c) => c.id === 'button-top');
  assert.ok(bottom.top >= top.bottom, `${what}: the bottom button is below the top button`);
  assert.ok(bottom.left >= layout.width / 2, `${what}: the buttons are on the right`);
}

// A turned phone: the page's own layout has run when this returns.
async function resizeTo(width, height) {
  const resized = page.evaluate(() => new Promise((resolve) => window.addEventListener('resize', resolve, { once: true })));
  await page.setViewportSize({ width, height });
  await resized;
  assert.deepEqual(await page.evaluate(() => [window.innerWidth, window.innerHeight]), [width, height]);
}

test('a phone: the touch controls appear at the first touch, and never over the status line', async () => {
  // The desktop's browser is done; a phone-sized one with a touch screen
  // (a profile of its own on the disk, as an installed browser has).
  await browser.close();
  browser = undefined;
  phoneProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-phone-'));
  phone = await chromium.launchPersistentContext(phoneProfile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    args: chromiumArgs,
  });
  page = phone.pages()[0] || (await phone.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
  cdp = await phone.newCDPSession(page);

  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await waitForText('ZORAX');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
  assert.match(await page.locator('#overlay').textContent(), /^Touch, click or press a key to play$/);
  assert.equal(await page.locator('#touch').isHidden(), true, 'no touch controls before a touch');
  await page.touchscreen.tap(195, 422);
  await page.waitForFunction(() => !document.getElementById('touch').hidden);
  assert.equal(await page.locator('#overlay').isHidden(), true, 'the touch hides the note over the game');

  checkTouchLayout(await touchLayout(), 'portrait');
  await resizeTo(844, 390);
  const landscape = await touchLayout();
  checkTouchLayout(landscape, 'landscape');
  for (const c of landscape.controls) {
    assert.ok(!overlaps(c, landscape.picture), `landscape: ${c.id} stands beside the picture`);
  }
  // A tablet at 4:3 has no room beside the picture: the controls go over it.
  await resizeTo(1024, 768);
  checkTouchLayout(await touchLayout(), '4:3 tablet');
  await resizeTo(390, 844);
  checkTouchLayout(await touchLayout(), 'portrait again');
});

test('a phone: the stick moves the menu selection, once for each push', async () => {
  // The title waits for any input: the bottom button will do.
  await tapUntil('Start Game');
  assert.equal(await pointedRow(), 'Start Game');
  await stickPush(0, 1);
  await page.waitForFunction(() => window.zorax.screenText().includes('> Target Practice'));
  await page.waitForTimeout(400);
  assert.equal(await pointedRow(), 'Target Practice', 'a held push moves once');
  await stickRelease();
  // Less than half way does nothing.
  await stickPush(0.3, -0.4);
  await page.waitForTimeout(400);
  assert.equal(await pointedRow(), 'Target Practice', 'a small push moves nothing');
  await stickRelease();
  await stickTo('Start Game', -1);
});

test('a phone: the stick turns the ship, the bottom button pauses, Esc goes on', async () => {
  await tapUntil('LIVES:');
  await page.waitForTimeout(400);
  // The ship in the middle of the screen (the border is green too).
  const shipOnly = async () => {
    const size = await page.evaluate(() => [ZX.width, ZX.height]);
    return (await pixelsIn(GREEN)).filter((p) => {
      const x = p % size[0], y = Math.floor(p / size[0]);
      return Math.abs(x - size[0] / 2) < 40 && Math.abs(y - size[1] / 2) < 40;
    });
  };
  const ship = await shipOnly();
  const stars = await pixelsIn(WHITE);
  assert.ok(ship.length > 0, 'the ship is on the screen');
  // Full left for a moment: the ship turns anticlockwise and keeps turning.
  await stickPush(-1, 0);
  await page.waitForTimeout(800);
  await stickRelease();
  await page.waitForTimeout(300);
  const turned = await shipOnly();
  assert.ok(overlap(ship, turned) < 0.6, `the ship turned (${overlap(ship, turned)} of it unchanged)`);
  assert.ok(overlap(stars, await pixelsIn(WHITE)) > 0.95, 'without thrust the stars stand still');

  await tap('button-bottom');
  await waitForText('<Resume>');
  await tap('tool-esc');
  await waitForText('LIVES:');
  assert.ok(!(await screenText()).includes('<Resume>'), 'Esc left the pause menu');
  await page.screenshot({ path: path.join(path.dirname(site), 'browser_phone.png') });
});

test('a phone: a whole game by touch alone, and a high score named on the on-screen keyboard', async () => {
  // Out of this game through the pause menu: one push left is "Quit", and
  // the question is answered Yes.
  await tap('button-bottom');
  await waitForText('<Resume>');
  await stickPush(-1, 0);
  await waitForText('<Quit>');
  await stickRelease();
  await tap('button-bottom');
  await waitForText('Do you really want to quit?');
  assert.equal(await pointedRow(), 'No');
  await stickPush(0, 1);
  await page.waitForFunction(() => window.zorax.screenText().includes('> Yes'));
  await stickRelease();
  await tap('button-bottom');
  await waitForText('Start Game');

  // A Distance Challenge: full throttle until an asteroid ends it.
  await stickTo('Distance', 1);
  await tapUntil('SCORE:');
  await stickPush(0, -1);
  await waitForText('You died!', 60000);
  await stickRelease();
  await tapUntil('GAME OVER');
  const score = Number(/Score:\s*(\d+)/.exec(await screenText())[1]);
  assert.ok(score > 7, `a score for the table (${score})`);
  await tapUntil('You got a high score!');

  // The keyboard button opens the on-screen keyboard: the hidden text field
  // takes the focus, and what the keyboard types there reaches the game.
  await tap('tool-keyboard');
  await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'typing');
  await page.keyboard.insertText('Acee');
  await waitForText('Name: Acee');
  // Keyboards that send key code 229 for every key type through the field
  // alone; a Backspace there takes the last character away.
  await page.evaluate(() => {
    const field = document.getElementById('typing');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Unidentified', keyCode: 229, bubbles: true }));
    field.value = field.value.slice(0, -1);
    field.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward', bubbles: true }));
  });
  await page.waitForFunction(() => /Name: Ace(?!e)/.test(window.zorax.screenText()));
  // A keyboard that composes whole words: each letter shows as it comes.
  await cdp.send('Input.imeSetComposition', { text: 'Pi', selectionStart: 2, selectionEnd: 2 });
  await waitForText('Name: AcePi');
  await cdp.send('Input.insertText', { text: 'Pilot' });
  await waitForText('Name: AcePilot');
  const storedBefore = await page.evaluate(() => window.zorax.storedSaves());
  await page.keyboard.press('Enter');
  await waitForText('Start Game');
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), '',
               'Enter closes the on-screen keyboard');
  assert.equal(await page.locator('#touch').isHidden(), false, 'the on-screen keyboard leaves the controls up');
  await page.waitForFunction((n) => window.zorax.storedSaves() > n, storedBefore, { timeout: 10000 });
  const scores = await page.evaluate(() => window.zorax.readDataFile('ZORAX.SCO'));
  assert.match(scores, new RegExp(`\\r\\n ${score} \\r\\nAcePilot      \\r\\n`), 'the name and score are saved');
});

test('a phone: a key hides the touch controls, the next touch brings them back', async () => {
  await page.keyboard.press('Shift');
  assert.equal(await page.locator('#touch').isHidden(), true);
  await page.touchscreen.tap(300, 100);
  assert.equal(await page.locator('#touch').isHidden(), false);
});

// PNG width and height from the header.
function pngSize(bytes) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  assert.ok(bytes.subarray(0, 8).equals(signature), 'a PNG file');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function fetchFromSite(name) {
  const response = await fetch(`http://127.0.0.1:${server.address().port}/${name}`);
  assert.equal(response.status, 200, `${name} is served`);
  return Buffer.from(await response.arrayBuffer());
}

test('a phone: the web app manifest and the service worker are served and valid', async () => {
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, [], 'Chromium finds nothing wrong with the manifest');
  assert.match(manifest.url, /\/zorax\.webmanifest$/);
  const fields = JSON.parse(manifest.data);
  assert.equal(fields.name, 'ZORAX');
  assert.equal(fields.short_name, 'ZORAX');
  assert.equal(fields.display, 'fullscreen');
  assert.equal(fields.orientation, 'landscape');
  assert.equal(fields.start_url, './');
  assert.equal(fields.background_color, '#000000');
  assert.deepEqual(fields.icons.map((i) => [i.sizes, i.type]), [['192x192', 'image/png'], ['512x512', 'image/png']]);
  for (const icon of fields.icons) {
    const [w, h] = pngSize(await fetchFromSite(icon.src));
    assert.equal(`${w}x${h}`, icon.sizes, `${icon.src} is as large as it says`);
  }
  const installable = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installable.installabilityErrors, [], 'the game can be added to a home screen');

  const version = /var VERSION = '([0-9a-f]{16})'/.exec((await fetchFromSite('sw.js')).toString());
  assert.ok(version, 'the service worker carries the build\'s version');
  const worker = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    const names = await caches.keys();
    const kept = [];
    for (const name of names) {
      const cache = await caches.open(name);
      for (const request of await cache.keys()) kept.push(name + ' ' + new URL(request.url).pathname);
    }
    return { script: registration.active.scriptURL, state: registration.active.state,
             controlled: !!navigator.serviceWorker.controller, names, kept: kept.sort() };
  });
  assert.match(worker.script, /\/sw\.js$/);
  assert.equal(worker.state, 'activated');
  assert.equal(worker.controlled, true, 'the worker looks after the page');
  const cache = `zorax-${version[1]}`;
  assert.deepEqual(worker.names, [cache]);
  assert.deepEqual(worker.kept, ['index.html', 'runs.css', 'runs.js', 'zorax-192.png', 'zorax-512.png', 'zorax.js',
                                 'zorax.wasm', 'zorax.webmanifest'].map((f) => `${cache} /${f}`));
});

test('a phone: after one visit the game starts with the network off', async () => {
  await phone.setOffline(true);
  try {
    await page.reload();
    await waitForText('ZORAX');
    await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
    await page.touchscreen.tap(195, 422);
    await tapUntil('Start Game');
    const scores = await page.evaluate(() => window.zorax.readDataFile('ZORAX.SCO'));
    assert.match(scores, /AcePilot/, 'the saved high score is there offline too');
    const online = await page.evaluate(() => fetch('zorax.webmanifest?no-such-file').then(() => true, () => false));
    assert.equal(online, true, 'the kept files answer');
    const other = await page.evaluate(() => fetch('/no-such-file').then(() => true, () => false));
    assert.equal(other, false, 'the network is really off');
  } finally {
    await phone.setOffline(false);
  }
});

test('a phone: a new build replaces the kept files on the next visit', async () => {
  nextBuild = true;
  try {
    // The visit finds a new service worker; it keeps the new files, drops
    // the old ones, and the page, not yet touched, starts the new build.
    await page.reload();
    await page.waitForFunction(
      (mark) => document.documentElement.outerHTML.includes(mark), nextBuildMark, { timeout: 30000 });
    const names = await page.evaluate(() => caches.keys());
    assert.deepEqual(names, ['zorax-next-build']);
    await waitForText('ZORAX');
    await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
    await page.touchscreen.tap(195, 422);
    await tapUntil('Start Game');
  } finally {
    nextBuild = false;
  }
});

test('the pages reported no errors', () => {
  assert.deepEqual(pageErrors, []);
});
