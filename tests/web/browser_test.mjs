// The browser build in headless Chromium: the page loads and plays, keys
// reach the game as DOS keystrokes, a changed setting survives a reload
// through the browser's storage, a Standard game flies, and a key held down
// is let go before the next screen takes keys.
//
//   node tests/web/browser_test.mjs SITE_FOLDER
//
// SITE_FOLDER is what `make web` builds (build-web/site). The page is served
// from this machine only; Chromium gets a fresh profile that is removed at
// the end. The last play frame is saved as browser_play.png beside the site.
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
  '.wasm': 'application/wasm',
};

// EGA colours as the canvas shows them.
const GREEN = [0x00, 0xaa, 0x00];
const TEAL = [0x00, 0xaa, 0xaa];
const WHITE = [0xff, 0xff, 0xff];

let server;
let profile;
let browser;
let page;
const pageErrors = [];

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
      response.end(data);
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

// Pixels of the picture on show (at the game's own resolution) in a colour.
function pixelsIn(colour) {
  return page.evaluate((c) => {
    const data = ZX.pictureContext.getImageData(0, 0, ZX.width, ZX.height).data;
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
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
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

test('the page reported no errors', () => {
  assert.deepEqual(pageErrors, []);
});
