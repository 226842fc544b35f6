// The browser build in headless Chromium. On a laptop-sized page: the page
// loads and plays, the full-screen button and the key hint stand below the
// picture, keys reach the game as DOS keystrokes, a gamepad is the joystick,
// a changed setting survives a reload through the browser's storage, a
// Standard game flies, a key held down is let go before the next screen
// takes keys, and after the page was hidden the local time is the real one
// while the steady clock left the hidden time out. On a phone-sized page
// with a touch screen: the touch controls and the note that explains them
// at the first touch, the layout at every
// size from 320 x 170 to 4K (with and without safe-area insets), taps of 30
// to 90 ms that act exactly once (also on a page slowed six times), the
// clock of Target Practice standing still while the page is hidden, the
// menus, the ship and a whole game through to a high score named on the
// on-screen keyboard; the web app manifest and the service worker (checked
// files, the page from the network, two copies on one site), the game
// started with the network off after one visit, and a new build replacing
// the kept files.
//
//   node tests/web/browser_test.mjs SITE_FOLDER
//
// SITE_FOLDER is what `make web` builds (build-web/site). The page is served
// from this machine only; Chromium gets fresh profiles that are removed at
// the end. Screenshots of the play frames and of each layout
// (browser_*.png) are saved beside the site for a person to look at.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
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

// A laptop's page: a 960 x 720 picture and the strip below it (the tool
// buttons and the key hint: 48 px buttons with 8 px around them).
const STRIP = 64;
const LAPTOP = { width: 960, height: 720 + STRIP };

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
// service worker version, and a page that says so (with its hash in the
// worker). halfDeployed: a new worker whose zorax.js is not on the server
// yet (the server still has the old one). newPage: a changed page alone.
let nextBuild = false;
let halfDeployed = false;
let newPage = false;
const nextBuildMark = '<!-- the next build -->';
const newPageMark = '<!-- a new page -->';

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const markPage = (data, mark) => data.toString().replace('</head>', mark + '\n</head>');

// The second copy of the game (under /copy/) stays as it is.
function siteFile(name, data, copy) {
  if (copy) return data;
  if (name.endsWith('/sw.js')) {
    let text = data.toString();
    if (nextBuild) {
      const page = fs.readFileSync(path.join(site, 'index.html'));
      text = text.replace(/var VERSION = '[^']*'/, "var VERSION = 'next-build'")
        .replace(sha256(page), sha256(markPage(page, nextBuildMark)));
    }
    if (halfDeployed) {
      text = text.replace(/var VERSION = '[^']*'/, "var VERSION = 'half-deployed'")
        .replace(/'zorax\.js': '[0-9a-f]{64}'/, `'zorax.js': '${'0'.repeat(64)}'`);
    }
    return text;
  }
  if (name.endsWith('/index.html') && nextBuild) return markPage(data, nextBuildMark);
  if (name.endsWith('/index.html') && newPage) return markPage(data, newPageMark);
  return data;
}

// A static file server for the site folder, on a free port of 127.0.0.1.
function serveSite() {
  const s = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    // A second copy of the game on the same site.
    const copy = name.startsWith('/copy/');
    if (copy) name = name.slice('/copy'.length);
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
      response.end(siteFile(file, data, copy));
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
  const note = await pageLayout();
  assert.ok(note.message && !overlaps(note.message, note.picture), 'the note to start stands outside the picture');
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
    viewport: LAPTOP,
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
  await page.setViewportSize({ width: 400, height: 300 + STRIP });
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
  await page.setViewportSize(LAPTOP);
  await page.waitForFunction(() => ZX.canvas.width === 320);
});

// The rectangles of the page's parts, in CSS pixels: the picture, its status
// line (the last of 25 text rows), each control shown, the stick's resting
// place, the hint line and the note over the page.
function pageLayout() {
  return page.evaluate(() => {
    const rect = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const shown = (e) => !e.hidden && !e.closest('[hidden]') && getComputedStyle(e).display !== 'none';
    const picture = rect(ZX.canvas);
    const status = { ...picture, top: picture.bottom - (picture.bottom - picture.top) / 25 };
    const controls = [...document.querySelectorAll('[data-control]')]
      .filter(shown)
      .map((e) => ({ id: e.id, label: e.textContent.trim(), name: e.getAttribute('aria-label'), ...rect(e) }));
    const hintElement = document.getElementById('hint');
    const hint = shown(hintElement) && hintElement.style.visibility !== 'hidden'
      ? { text: hintElement.textContent, lines: Math.round(hintElement.firstChild.getBoundingClientRect().height /
                                                          parseFloat(getComputedStyle(hintElement).lineHeight || 20)),
          oneLine: hintElement.firstChild.getClientRects().length === 1 &&
                   hintElement.firstChild.getBoundingClientRect().height < 2 * parseFloat(hintElement.style.fontSize),
          ...rect(hintElement.firstChild) }
      : null;
    const overlay = document.getElementById('overlay');
    const message = shown(overlay) ? { text: overlay.textContent, ...rect(document.getElementById('message')) } : null;
    const stickElement = document.getElementById('stick');
    const stick = shown(stickElement) ? { id: 'stick', ...rect(stickElement) } : null;
    const safe = getComputedStyle(document.getElementById('safe-area'));
    const inset = { left: parseFloat(safe.paddingLeft), top: parseFloat(safe.paddingTop),
                    right: parseFloat(safe.paddingRight), bottom: parseFloat(safe.paddingBottom) };
    return { picture, status, controls, hint, message, stick, inset, width: window.innerWidth,
             height: window.innerHeight };
  });
}

function overlaps(a, b) {
  return a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
}

test('a laptop: full screen and the key hint below the picture, without a touch', async () => {
  const layout = await pageLayout();
  assert.deepEqual(layout.controls.map((c) => c.id), ['tool-fullscreen'], 'only full screen without a touch');
  const button = layout.controls[0];
  assert.ok(button.right - button.left >= 48 && button.bottom - button.top >= 48, 'a button large enough');
  assert.ok(!overlaps(button, layout.picture), 'the button is outside the picture');
  assert.equal(layout.picture.right - layout.picture.left, 960);
  assert.ok(layout.hint, 'the key hint is shown');
  assert.match(layout.hint.text, /arrows or W A S D fly, Space fires, P pauses, F1 help/);
  assert.ok(layout.hint.oneLine, 'the hint is one line');
  assert.ok(!overlaps(layout.hint, layout.picture) && !overlaps(layout.hint, button), 'the hint stands apart');
  await page.screenshot({ path: path.join(path.dirname(site), 'browser_laptop.png') });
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
  // must not choose the menu's first row, Start Game: the menu sets the held
  // key's repeats aside until it is pressed afresh.
  await waitForText('by The ZORAX Team');
  await page.keyboard.down('Enter');
  for (let i = 0; i < 45; ++i) {
    await page.waitForTimeout(33);
    await page.keyboard.down('Enter');
  }
  assert.ok(!(await screenText()).includes('LIVES:'), 'the repeats of a held Enter start no game');
  await page.keyboard.up('Enter');
  await waitForText('Start Game');
  await page.waitForTimeout(500);
  assert.ok(!(await screenText()).includes('LIVES:'), 'no game was started by the repeats');
  assert.ok((await screenText()).includes('Start Game'));
});

// The page hidden for a while (another tab): the steady clock, which paces
// the game, leaves that time out, but the local clock stays the real time
// of day: the start times of the runs (and the dates and times written into
// the high-score table) are the real ones. Each session's run holds both:
// its start time from the local clock, its last steady-clock reading.
test('after the page was hidden the local time is the real one, and the steady clock left the hidden time out', async () => {
  const realLocalMs = () => page.evaluate(() => Date.now() - new Date().getTimezoneOffset() * 60000);
  // Quit to DOS: the session's last steady reading is taken before the
  // goodbye; the page's own clock when it is on show.
  const quit = async () => {
    await pointAt('Quit to DOS');
    await press('Enter');
    await page.waitForFunction(() => {
      const overlay = document.getElementById('overlay');
      return overlay.dataset.state === 'ended' && !overlay.hidden;
    });
    return page.evaluate(() => performance.now());
  };
  // A key starts the next session; its start time, as the game read it.
  const start = async () => {
    const ended = await page.evaluate(() => ZXRuns.current && ZXRuns.current.id);
    const before = await realLocalMs();
    const beforePage = await page.evaluate(() => performance.now());
    await press('Enter');
    await waitForText('by The ZORAX Team');
    await page.waitForFunction((id) => ZXRuns.current && ZXRuns.current.id && ZXRuns.current.id !== id, ended);
    const after = await realLocalMs();
    const run = await page.evaluate(() => ({ id: ZXRuns.current.id, startedAt: ZXRuns.current.startedAt }));
    return { before, after, beforePage, run };
  };
  await waitForText('Start Game');
  await quit();
  const first = await start();
  assert.ok(first.run.startedAt >= first.before - 50 && first.run.startedAt <= first.after + 50,
            `a session started at the real time (${first.run.startedAt} in ${first.before}..${first.after})`);
  await press('Enter');
  await waitForText('Start Game');

  const hiddenMs = 3000;
  // The page's clock and the steady clock the game reads (web_host.cpp).
  const clocks = () => page.evaluate(() => [performance.now(), performance.now() - ZX.awayMs()]);
  const shown = await clocks();
  await setHidden(true);
  await page.waitForTimeout(hiddenMs);
  await setHidden(false);
  const back = await clocks();
  const leftOutThen = back[0] - shown[0] - (back[1] - shown[1]);
  assert.ok(leftOutThen >= hiddenMs - 100 && leftOutThen <= hiddenMs + 1000,
            `the steady clock stood still while the page was hidden (${Math.round(leftOutThen)} ms)`);
  await page.waitForTimeout(300);
  const endedAt = await quit();
  const second = await start();
  assert.ok(second.run.startedAt >= second.before - 50 && second.run.startedAt <= second.after + 50,
            `the next session started at the real time after the page was hidden (${second.run.startedAt} in ` +
            `${second.before}..${second.after}: ${second.before - second.run.startedAt} ms behind)`);
  // The first session's last steady reading (microseconds; each session's
  // steady clock starts at 0 as it starts) stands at least the hidden time
  // behind the page's own clock from the session's start to its end (more:
  // the goodbye's last moments read no clock).
  const micros = await page.waitForFunction(
    (id) => ZXRuns.all().then((runs) => {
      const run = runs.find((r) => r.id === id);
      return run && run.complete ? run.micros : false;
    }), first.run.id, { timeout: 10000 }).then((handle) => handle.jsonValue());
  const leftOut = endedAt - first.beforePage - micros / 1000;
  assert.ok(leftOut >= hiddenMs - 100, `the session's clock left out the ${hiddenMs} ms hidden (${Math.round(leftOut)} ms)`);
  await press('Enter');
  await waitForText('Start Game');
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
    // Already there (the title gives way to the menu by itself after a while).
    if ((await screenText()).includes(text)) return;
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

// The page's layout is sound: the picture at 4:3, every control at least
// 48 x 48 and on the page outside the safe-area insets, no control over
// another, over the stick or over the status line, the hint and the notes
// outside the picture; FIRE over PAUSE on the right.
function checkLayout(layout, what) {
  const w = layout.picture.right - layout.picture.left, h = layout.picture.bottom - layout.picture.top;
  assert.ok(Math.abs(w * 3 - h * 4) <= 4, `${what}: the picture keeps 4:3 (${w} x ${h})`);
  const safe = { left: layout.inset.left, top: layout.inset.top, right: layout.width - layout.inset.right,
                 bottom: layout.height - layout.inset.bottom };
  const parts = [...layout.controls, ...(layout.stick ? [layout.stick] : [])];
  for (const c of layout.controls) {
    assert.ok(c.right - c.left >= 48 && c.bottom - c.top >= 48, `${what}: ${c.id} is 48 x 48 or more`);
    assert.ok(c.left >= safe.left && c.top >= safe.top && c.right <= safe.right && c.bottom <= safe.bottom,
              `${what}: ${c.id} is on the page, outside the safe-area insets`);
    assert.ok(!overlaps(c, layout.status), `${what}: ${c.id} leaves the status line free`);
  }
  for (let i = 0; i < parts.length; ++i) {
    for (let j = i + 1; j < parts.length; ++j) {
      assert.ok(!overlaps(parts[i], parts[j]), `${what}: ${parts[i].id} and ${parts[j].id} do not overlap`);
    }
  }
  if (layout.stick) assert.ok(!overlaps(layout.stick, layout.status), `${what}: the stick leaves the status line free`);
  for (const text of [layout.hint, layout.message]) {
    if (text) assert.ok(!overlaps(text, layout.picture), `${what}: "${text.text}" is outside the picture`);
  }
  if (layout.hint) assert.ok(layout.hint.oneLine, `${what}: the hint is one line`);
  const bottom = layout.controls.find((c) => c.id === 'button-bottom');
  const top = layout.controls.find((c) => c.id === 'button-top');
  if (bottom) {
    assert.ok(bottom.top >= top.bottom, `${what}: PAUSE is below FIRE`);
    assert.ok(bottom.left >= layout.width / 2, `${what}: the buttons are on the right`);
    assert.deepEqual([top.label, bottom.label], ['FIRE', 'PAUSE'], `${what}: the buttons say what they do`);
    assert.match(top.name, /Fire/);
    assert.match(bottom.name, /Pause/);
  }
}

// The shapes a page takes, and what each must show with the touch controls
// up: upright ones the picture across the full width with the controls in
// the lower half, and upright phones (not tablets) a hint to turn the phone.
const SIZES = [
  { name: 'phone upright', width: 390, height: 844, upright: true },
  { name: 'phone sideways', width: 844, height: 390 },
  { name: 'sideways with the keyboard open', width: 844, height: 170 },
  { name: 'smallest sideways', width: 320, height: 170 },
  { name: 'small phone upright', width: 320, height: 568, upright: true },
  { name: 'tablet', width: 1024, height: 768 },
  { name: 'tablet upright', width: 768, height: 1024, upright: true },
  { name: 'touch laptop', width: 1366, height: 768 },
  { name: '4K', width: 3840, height: 2160 },
  { name: '4K upright', width: 2160, height: 3840, upright: true },
];
// A phone's notch, rounded corners and home bar, upright and sideways.
const INSETS = {
  upright: { top: 47, left: 0, right: 0, bottom: 34 },
  sideways: { top: 0, left: 47, right: 47, bottom: 21 },
};

async function setInsets(insets) {
  const i = insets || { top: 0, left: 0, right: 0, bottom: 0 };
  await cdp.send('Emulation.setSafeAreaInsetsOverride', {
    insets: { top: i.top, topMax: i.top, left: i.left, leftMax: i.left, bottom: i.bottom, bottomMax: i.bottom,
              right: i.right, rightMax: i.right },
  });
  await page.evaluate(() => ZX.layout());
}

function checkShape(layout, size, what) {
  checkLayout(layout, what);
  const safeWidth = layout.width - layout.inset.left - layout.inset.right;
  const w = layout.picture.right - layout.picture.left;
  if (size.upright) {
    assert.ok(Math.abs(w - safeWidth) <= 1, `${what}: the picture takes the full width (${w} of ${safeWidth})`);
    if (size.width < 600) {
      assert.ok(layout.hint && /Turn your phone/.test(layout.hint.text), `${what}: a hint to turn the phone`);
    } else {
      assert.ok(!layout.hint, `${what}: a tablet is not asked to turn`);
    }
    for (const c of layout.controls) {
      assert.ok(c.top >= layout.height / 2, `${what}: ${c.id} is in the lower half, within thumb reach`);
    }
  } else {
    assert.ok(!layout.hint, `${what}: no hint to turn the phone`);
  }
}

// A turned phone: the page's own layout has run when this returns.
async function resizeTo(width, height) {
  const now = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  if (now[0] === width && now[1] === height) return;
  const resized = page.evaluate(() => new Promise((resolve) => window.addEventListener('resize', resolve, { once: true })));
  await page.setViewportSize({ width, height });
  await resized;
  assert.deepEqual(await page.evaluate(() => [window.innerWidth, window.innerHeight]), [width, height]);
}

const helpShown = () => page.locator('#help').isVisible();

test('a phone: the touch controls appear at the first touch with a note on them, never over the status line', async () => {
  // The desktop's browser is done; a phone-sized one with a touch screen
  // (a profile of its own on the disk, as an installed browser has).
  await browser.close();
  browser = undefined;
  phoneProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-phone-'));
  phone = await chromium.launchPersistentContext(phoneProfile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 3,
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
  checkLayout(await pageLayout(), 'before the first touch');
  await page.touchscreen.tap(195, 422);
  await page.waitForFunction(() => !document.getElementById('touch').hidden);
  assert.equal(await page.locator('#overlay').isHidden(), true, 'the touch hides the note over the game');

  // The first touch of the visit explains the controls, over the page.
  assert.equal(await helpShown(), true, 'the first touch brings up the note on the controls');
  const help = await page.locator('#help').innerText();
  for (const said of [/Stick/, /FIRE/, /PAUSE/, /Esc/, /name for the high-score table/, /Full screen/]) {
    assert.match(help, said);
  }
  const fits = await page.evaluate(() => {
    const r = document.querySelector('#help .panel').getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
  });
  assert.ok(fits, 'the note fits on the page');
  await page.screenshot({ path: path.join(path.dirname(site), 'browser_help.png') });
  await page.touchscreen.tap(300, 760);
  assert.equal(await helpShown(), false, 'a tap takes the note away');
  assert.ok(!(await screenText()).includes('Start Game'), 'the tap on the note did nothing in the game');
  checkShape(await pageLayout(), SIZES[0], 'upright');
  await page.screenshot({ path: path.join(path.dirname(site), 'browser_upright.png') });
});

test('a phone: the controls never overlap, at every size and with safe-area insets', async () => {
  for (const size of SIZES) {
    await resizeTo(size.width, size.height);
    await setInsets(null);
    const what = `${size.name} ${size.width} x ${size.height}`;
    checkShape(await pageLayout(), size, what);
    if (size.width * size.height <= 1366 * 1024) {
      await page.screenshot({ path: path.join(path.dirname(site), `browser_layout_${size.width}x${size.height}.png`),
                              scale: 'css' });
    }
    const insets = size.upright ? INSETS.upright : INSETS.sideways;
    await setInsets(insets);
    const inset = await pageLayout();
    assert.deepEqual(inset.inset, insets, `${what}: the browser reports the insets`);
    checkShape(inset, size, `${what} with insets`);
  }
  await resizeTo(390, 844);
  await page.screenshot({ path: path.join(path.dirname(site), 'browser_layout_insets.png'), scale: 'css' });
  await setInsets(null);
  await resizeTo(390, 844);
  assert.equal(await helpShown(), false, 'the note on the controls came once');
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

// A Distance Challenge by touch: full throttle until an asteroid ends it,
// the thumb lifted on "You died!".
async function crashInADistanceChallenge() {
  await stickTo('Distance', 1);
  await tapUntil('SCORE:');
  await stickPush(0, -1);
  await waitForText('You died!', 60000);
  await stickRelease();
}

test('a phone: a whole game by touch alone, and a high score named on the on-screen keyboard', async () => {
  // Out of this game through the pause menu.
  await quitByTouch();

  await crashInADistanceChallenge();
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

// A tap on the picture, away from the stick's half and the controls.
async function tapPicture() {
  const box = await page.evaluate(() => ZX.box);
  await page.touchscreen.tap(Math.round(box.left + box.width * 0.75), Math.round(box.top + box.height * 0.4));
}

// Taps the picture until the screen shows what matches `pattern` (a tap
// while the explosion still sounds is taken by the wait for keys let go, as
// a key would be).
async function tapPictureUntil(pattern) {
  for (let i = 0; i < 6; ++i) {
    await tapPicture();
    try {
      await page.waitForFunction((t) => new RegExp(t).test(window.zorax.screenText()), pattern, { timeout: 1500 });
      return;
    } catch {
      // not yet
    }
  }
  assert.fail(`taps on the picture never led to ${pattern}; the screen shows:\n${await screenText()}`);
}

test('a phone: a tap on the picture goes on where the game waits for any key, and opens the keyboard for a name',
     async () => {
  // In the menu a tap on the picture chooses nothing.
  await tapPicture();
  await page.waitForTimeout(500);
  assert.ok((await screenText()).includes('Start Game'), 'a tap in the menu does nothing');
  await crashInADistanceChallenge();
  await tapPictureUntil('GAME OVER');
  await tapPictureUntil('You got a high score!|Start Game');
  if ((await screenText()).includes('You got a high score!')) {
    await tapPicture();
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'typing');
    await page.keyboard.insertText('Tap');
    await waitForText('Name: Tap');
    await page.keyboard.press('Enter');
  }
  await waitForText('Start Game');
});

test('a phone: a key hides the touch controls, the next touch brings them back', async () => {
  await page.keyboard.press('Shift');
  assert.equal(await page.locator('#touch').isHidden(), true);
  await page.touchscreen.tap(300, 100);
  assert.equal(await page.locator('#touch').isHidden(), false);
});

// ---------------------------------------------------------------------------
// Taps as thumbs make them: 30 to 90 ms. Each acts exactly once, however the
// game's reads of the port fall, also on a page slowed as on a cheap phone.

async function tapFor(id, ms) {
  const c = await centreOf(id);
  await fingerDown(BUTTON, c.x, c.y);
  await page.waitForTimeout(ms);
  await fingerUp(BUTTON);
}

// Counts the plasma balls fired (each plays 440, 550, 660, 770 Hz).
function countShots() {
  return page.evaluate(() => {
    if (window.shots === undefined) {
      window.shots = 0;
      const tone = ZX.tone;
      ZX.tone = (frequency, seconds) => {
        if (frequency === 770) ++window.shots;
        tone(frequency, seconds);
      };
    }
    return window.shots;
  });
}

// From a game in play back to the main menu, by touch: PAUSE, "Quit", Yes.
async function quitByTouch() {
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
}

// In the settings screen PAUSE is +1 and FIRE -1 on the row chosen: each
// tap turns the sound effects on or off, once (twice would leave them).
// In Target Practice FIRE fires one plasma ball, PAUSE opens the pause menu
// (twice would choose Resume at once).
async function checkTaps(what, settle) {
  await stickTo('Settings', 1);
  await tapFor('button-bottom', 50);
  await waitForText('Ship colour:');
  await page.waitForTimeout(settle);
  let sound = await lineWith('Sound effects:');
  assert.equal(sound, 'Sound effects: Enabled', `${what}: one tap opened the settings and did nothing more`);
  for (const id of ['button-bottom', 'button-top']) {
    for (const ms of [30, 50, 90]) {
      await tapFor(id, ms);
      await page
        .waitForFunction((b) => !window.zorax.screenText().replace(/\s+/g, ' ').includes(b), sound, { timeout: 5000 })
        .catch(() => {});
      await page.waitForTimeout(settle);
      const now = await lineWith('Sound effects:');
      assert.notEqual(now, sound, `${what}: a ${ms} ms tap of ${id} acts once`);
      sound = now;
    }
  }
  await tap('tool-esc');
  await waitForText('Start Game');

  await stickTo('Target Practice', -1);
  await tapFor('button-bottom', 50);
  await waitForText('TIME:');
  await page.waitForTimeout(settle);
  assert.ok(!(await screenText()).includes('<Resume>'), `${what}: one tap started the game and did nothing more`);
  for (const ms of [30, 50, 90]) {
    const before = await countShots();
    await tapFor('button-top', ms);
    await page.waitForFunction((n) => window.shots > n, before, { timeout: 5000 }).catch(() => {});
    // Longer than the half second between two shots.
    await page.waitForTimeout(Math.max(700, settle));
    assert.equal(await countShots(), before + 1, `${what}: a ${ms} ms tap of FIRE fires one plasma ball`);
  }
  // A long press stays a long press: a shot every half second.
  const before = await countShots();
  await tapFor('button-top', 1300);
  await page.waitForTimeout(settle);
  assert.ok((await countShots()) >= before + 2, `${what}: FIRE held fires again`);
  await tapFor('button-bottom', 30);
  await waitForText('<Resume>');
  await page.waitForTimeout(Math.max(500, settle));
  assert.ok((await screenText()).includes('<Resume>'), `${what}: a 30 ms tap of PAUSE pauses once`);
  await tap('tool-esc');
  await waitForText('TIME:');
  await quitByTouch();
}

test('a phone: taps of 30, 50 and 90 ms act once, upright, sideways, on a tablet and beside a keyboard', async () => {
  for (const [width, height] of [[390, 844], [844, 390], [1024, 768], [844, 170]]) {
    await resizeTo(width, height);
    await checkTaps(`${width} x ${height}`, 400);
  }
  await resizeTo(390, 844);
});

test('a phone slowed six times: taps still act once', async () => {
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  try {
    await checkTaps('upright, slowed', 1000);
    await resizeTo(844, 170);
    await checkTaps('844 x 170, slowed', 1000);
    await resizeTo(390, 844);
  } finally {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  }
});

// The page hidden (as by another tab or app): the browser says so through
// document.visibilityState and visibilitychange, which headless Chromium
// never changes by itself, so they are set here as a browser sets them.
function setHidden(hidden) {
  return page.evaluate((h) => {
    if (h) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    } else {
      delete document.hidden;
      delete document.visibilityState;
    }
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

test('a phone: while the page is hidden, Target Practice\'s clock and its sound stand still', async () => {
  await stickTo('Target Practice', -1);
  await tapUntil('TIME:');
  const seconds = async () => Number(/TIME:\s*(\d+)/.exec(await screenText())[1]);
  // The clock runs once the ship has left the start point: a short push
  // that turns it and sets it drifting slowly.
  await stickPush(-0.8, -0.8);
  await page.waitForTimeout(120);
  await stickRelease();
  await page.waitForFunction(() => Number(/TIME:\s*(\d+)/.exec(window.zorax.screenText())[1]) < 119, null,
                             { timeout: 10000 });
  const pictures = () => page.evaluate(() => {
    if (window.pictures === undefined) {
      window.pictures = 0;
      const present = ZX.present;
      ZX.present = function (...args) {
        ++window.pictures;
        return present.apply(this, args);
      };
    }
    return window.pictures;
  });
  await pictures();
  // A tone queued for later is still to come after the page returns.
  await page.evaluate(() => ZX.tone(0, 5));
  await setHidden(true);
  await page.waitForTimeout(300);
  const hiddenAt = await seconds();
  const shown = await pictures();
  const audio = await page.evaluate(() => ZX.audio && ZX.audio.context.state);
  await page.waitForTimeout(6000);
  assert.equal(await seconds(), hiddenAt, 'the clock stood still for the 6 s the page was hidden');
  assert.ok((await pictures()) - shown <= 1, 'the game waited meanwhile');
  if (audio) {
    assert.equal(await page.evaluate(() => ZX.audio.context.state), 'suspended', 'the sound stopped');
  }
  await setHidden(false);
  await page.waitForFunction((t) => Number(/TIME:\s*(\d+)/.exec(window.zorax.screenText())[1]) === t - 2, hiddenAt,
                             { timeout: 10000 });
  assert.ok(hiddenAt >= 110, `the game lost no time (${hiddenAt} s left)`);
  if (audio) assert.equal(await page.evaluate(() => ZX.audio.context.state), 'running', 'the sound goes on');
  await quitByTouch();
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
  const hashes = (await fetchFromSite('sw.js')).toString();
  for (const name of ['index.html', 'runs.js', 'runs_watch.js', 'runs_submit.js', 'runs_panel.js', 'runs.css', 'zorax.js', 'zorax.wasm', 'zorax.webmanifest', 'zorax-192.png', 'zorax-512.png']) {
    assert.ok(hashes.includes(`'${name}': '${sha256(await fetchFromSite(name))}'`), `the worker knows ${name}'s hash`);
  }
  const cache = `zorax http://127.0.0.1:${server.address().port}/ ${version[1]}`;
  assert.deepEqual(worker.names, [cache], 'the kept files carry the worker\'s folder and version');
  assert.deepEqual(worker.kept, ['index.html', 'runs.css', 'runs.js', 'runs_panel.js', 'runs_submit.js', 'runs_watch.js',
                                 'zorax-192.png', 'zorax-512.png', 'zorax.js', 'zorax.wasm', 'zorax.webmanifest'].map((f) => `${cache} /${f}`));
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

const origin = () => `http://127.0.0.1:${server.address().port}`;
// The caches of the site's origin (asked again when the page was just
// replaced by a new one).
async function keptSets() {
  for (let i = 0; ; ++i) {
    try {
      return await page.evaluate(() => caches.keys().then((names) => names.sort()));
    } catch (error) {
      if (i === 10) throw error;
      await page.waitForTimeout(300);
    }
  }
}

// Waits up to `seconds` for the caches to be the `expected` ones (on a busy
// machine a set is listed a moment after its worker runs), then says so.
async function expectKeptSets(expected, seconds) {
  for (const end = Date.now() + seconds * 1000; Date.now() < end; await page.waitForTimeout(200)) {
    if (JSON.stringify(await keptSets()) === JSON.stringify(expected)) return;
  }
  assert.deepEqual(await keptSets(), expected);
}

// The next version of the worker, installed or refused: its last state.
function updateWorker() {
  return page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    const state = new Promise((resolve) => {
      registration.addEventListener('updatefound', () => {
        const worker = registration.installing;
        worker.addEventListener('statechange', () => {
          if (worker.state === 'redundant' || worker.state === 'activated') resolve(worker.state);
        });
      }, { once: true });
    });
    await registration.update().catch(() => {});
    return state;
  });
}

test('a phone: a deploy caught half-way is refused, and the kept files stay', async () => {
  const before = await keptSets();
  halfDeployed = true;
  try {
    assert.equal(await updateWorker(), 'redundant', 'a worker whose files do not match is refused');
  } finally {
    halfDeployed = false;
  }
  assert.deepEqual(await keptSets(), before, 'nothing of the half-deployed build was kept, nothing lost');
  await phone.setOffline(true);
  try {
    await page.reload();
    await waitForText('ZORAX');
  } finally {
    await phone.setOffline(false);
  }
});

test('a phone: the page comes from the network while there is one', async () => {
  newPage = true;
  try {
    await page.reload();
    assert.ok((await page.content()).includes(newPageMark), 'the changed page is shown at once');
  } finally {
    newPage = false;
  }
  await phone.setOffline(true);
  try {
    await page.reload();
    await waitForText('ZORAX');
    assert.ok(!(await page.content()).includes(newPageMark), 'offline, the kept page of the build');
  } finally {
    await phone.setOffline(false);
  }
});

test('a phone: two copies of the game on one site keep their files apart', async () => {
  await page.goto(`${origin()}/copy/`);
  await page.waitForFunction(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return registration && registration.active && navigator.serviceWorker.controller &&
      new URL(navigator.serviceWorker.controller.scriptURL).pathname === '/copy/sw.js';
  }, null, { timeout: 30000 });
  await waitForText('ZORAX');
  const version = /var VERSION = '([0-9a-f]{16})'/.exec((await fetchFromSite('sw.js')).toString())[1];
  await expectKeptSets([`zorax ${origin()}/ ${version}`, `zorax ${origin()}/copy/ ${version}`], 10);
  // The copy's worker took over from the first one: the page, not yet
  // touched, loads again.
  await page.waitForTimeout(1000);
  await page.waitForLoadState();
  await page.goto(`${origin()}/`);
  await waitForText('ZORAX');
});

test('a phone: a new build replaces the kept files on the next visit', async () => {
  nextBuild = true;
  try {
    // The visit shows the new page at once (the network first); its new
    // service worker keeps the new files and drops the old ones of this
    // copy of the game only, and the page, not yet touched, starts again.
    const copy = (await keptSets()).find((name) => name.includes('/copy/'));
    let loads = 0;
    const counted = () => ++loads;
    page.on('load', counted);
    await page.reload();
    await page.waitForFunction(
      (mark) => document.documentElement.outerHTML.includes(mark), nextBuildMark, { timeout: 30000 });
    // Kept once installed, the old set dropped once it takes over.
    await expectKeptSets([`zorax ${origin()}/ next-build`, copy], 20);
    // The new worker takes over: the page, not yet touched, loads again
    // (unless the worker was quicker than the page's own script).
    for (let i = 0; i < 50 && loads < 2; ++i) await page.waitForTimeout(200);
    page.off('load', counted);
    await page.waitForLoadState();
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
