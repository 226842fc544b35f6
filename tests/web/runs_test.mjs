// The browser's runs in headless Chromium: a Distance Challenge played to a
// high score is kept and shows in the Runs panel with the name typed; its
// downloaded .zrec verifies with the desktop program with the same games,
// and watching it in the page shows the very pictures the desktop's
// playback shows (their CRC-32s), as does a desktop recording watched in the
// page; a dropped file and index.html?replay=URL
// are watched, Esc ends a watch, the player's files stay as they were; a
// damaged, cut, foreign or missing file gets its one line; a reload keeps
// the runs; a bad file opened in the panel during a game stops nothing; the
// panel holds the game while it is open (on a page slowed six times), keeps
// the focus and takes Esc; a "play again" session has its own length; runs
// without a game are not kept; the panel works on a phone-sized touch page,
// its controls 48 px or more and inside the safe areas, upright and sideways.
//
//   node tests/web/runs_test.mjs SITE_FOLDER [GAME_BINARY]
//
// GAME_BINARY (the desktop program, build/zorax) verifies and plays back the
// downloaded run; without it those comparisons are skipped. With
// ZORAX_SCREENSHOTS=DIR it leaves pictures of the panel there (laptop, and a
// phone upright and sideways).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';
import { desktopFrames as desktopFramesOf, gameScreen } from './game_page.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const game = process.argv[3] ? path.resolve(process.argv[3]) : '';
const chromiumPath = process.env.ZORAX_CHROMIUM || '/usr/bin/chromium';
const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
                      '--disable-component-update', '--disable-sync', '--no-first-run'];
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-web-runs-'));
const fixtures = {};  // served at /fixtures/NAME
let server, base, profile, browser, page;
const pageErrors = [];
let runFile;       // the downloaded recording
let runGames;      // its games as the panel shows them

function serve() {
  const s = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    if (name.startsWith('/fixtures/')) {
      const data = fixtures[name.slice(10)];
      if (!data) return response.writeHead(404).end();
      return response.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(data);
    }
    if (name === '/') name = '/index.html';
    const file = path.join(site, path.normalize(name));
    if (!file.startsWith(site + path.sep)) return response.writeHead(403).end();
    fs.readFile(file, (error, data) => {
      if (error) return response.writeHead(404).end();
      response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                                'Cache-Control': 'no-store' });
      response.end(data);
    });
  });
  return new Promise((resolve) => s.listen(0, '127.0.0.1', () => resolve(s)));
}

const { screenText, waitForText, pointAt, playToHighScore } = gameScreen(() => page);
const desktopFrames = (file) => desktopFramesOf(game, work, file);

// Waits for a watch to start and to end; returns its pictures' CRC-32s.
async function watched(timeout = 240000) {
  await page.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
  await page.waitForFunction(() => !ZXRuns.watching, null, { timeout });
  return page.evaluate(() => ZXRuns.frames);
}

const message = () => page.evaluate(() => (document.getElementById('runs-message').hidden ? '' :
  document.getElementById('runs-message').textContent));

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'runs.js')), `no browser build with runs in ${site} (make web)`);
  server = await serve();
  base = `http://127.0.0.1:${server.address().port}`;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-chromium-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, viewport: { width: 960, height: 720 }, args: chromiumArgs,
    acceptDownloads: true,
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  for (const folder of [profile, work]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

test('a game played to a high score is kept and listed with the name typed', async () => {
  await page.goto(`${base}/?trace`);
  await waitForText('ZORAX');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
  assert.equal(await page.locator('#runs-panel').isHidden(), true, 'the panel starts closed');
  await page.locator('#overlay').click();
  await page.keyboard.press('Enter');
  await waitForText('Start Game');
  await playToHighScore('ANNA');
  // Out of the program: the session's recording is complete.
  await pointAt('Quit to DOS');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'ended');
  await page.waitForFunction(() => ZXRuns.writes === 0);

  await page.locator('#runs-button').click();
  assert.equal(await page.locator('#runs-panel').isVisible(), true);
  const item = page.locator('#runs-list li').first();
  await item.waitFor();
  runGames = await item.locator('.zx-runs-games').textContent();
  // Games that missed the table before it (a slow machine) come first.
  assert.match(runGames, /^(Distance Challenge, score \d+, distance [\d.]+, game over; )*Distance Challenge, score \d+, distance [\d.]+, game over, high score row \d+ "ANNA"$/);
  assert.match(await item.locator('.zx-runs-when').textContent(), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}\d+:\d\d$/);

  const [download] = await Promise.all([page.waitForEvent('download'), item.getByText('Download').click()]);
  assert.match(download.suggestedFilename(), /^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.zrec$/);
  runFile = path.join(work, download.suggestedFilename());
  await download.saveAs(runFile);
  assert.equal(fs.readFileSync(runFile).subarray(0, 8).toString(), 'ZORAXREC');
});

test('the downloaded run verifies on the desktop with the same games', { skip: !game && 'no desktop program given' },
     () => {
  const desktop = desktopFrames(runFile);
  assert.equal(desktop.status, 0, desktop.out + desktop.err);
  assert.match(desktop.out, /in step to its end/);
  const lines = runGames.split('; ').map((g, i) => `game ${i + 1}: ${g}\n`).join('');
  assert.ok(desktop.out.includes(lines), `${desktop.out} lacks ${lines}`);
});

test('Watch plays the run in the page with the desktop playback\'s pictures, and leaves the player\'s files',
     async () => {
  const scores = await page.evaluate(() => window.zorax.readDataFile('ZORAX.SCO'));
  const settings = await page.evaluate(() => window.zorax.readDataFile('ZORAX.CFG'));
  await page.locator('#runs-list li').first().getByText('Watch').click();
  await page.locator('#runs-panel').waitFor({ state: 'hidden', timeout: 10000 });
  const frames = await watched();
  assert.ok(frames.length > 100, `${frames.length} pictures watched`);
  if (game) assert.deepEqual(frames, desktopFrames(runFile).frames, 'the same pictures as the desktop playback');
  assert.equal(await message(), '');
  assert.equal(await page.evaluate(() => window.zorax.readDataFile('ZORAX.SCO')), scores);
  assert.equal(await page.evaluate(() => window.zorax.readDataFile('ZORAX.CFG')), settings);
  // After the watch the game starts again: a new session of its own.
  await waitForText('ZORAX');
});

test('a dropped file is watched, and Esc ends the watch', async () => {
  const bytes = [...fs.readFileSync(runFile)];
  await page.evaluate((b) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(b)], 'dropped.zrec'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, bytes);
  await page.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
  await page.waitForTimeout(3000);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !ZXRuns.watching, null, { timeout: 10000 });
  const frames = await page.evaluate(() => ZXRuns.frames);
  assert.ok(frames.length > 10, `${frames.length} pictures before Esc`);
  if (game) assert.deepEqual(frames, desktopFrames(runFile).frames.slice(0, frames.length));
  assert.equal(await message(), '');
});

test('index.html?replay=URL watches a recording, and says in one line what is wrong with a bad one', async () => {
  const good = fs.readFileSync(runFile);
  fixtures['run.zrec'] = good;
  fixtures['cut.zrec'] = good.subarray(0, Math.floor(good.length * 0.6));
  fixtures['page.zrec'] = fs.readFileSync(path.join(site, 'index.html'));
  const future = Buffer.from(good);
  future.writeUInt16LE(7, 8);
  fixtures['future.zrec'] = future;

  await page.goto(`${base}/?trace&replay=/fixtures/run.zrec`);
  // Nobody has clicked yet: the line below the picture says what a click
  // does while the run plays, and again once it has ended.
  const overlay = () => page.evaluate(() => document.getElementById('overlay').hidden ? '' :
    document.getElementById('message').textContent);
  await page.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
  assert.equal(await overlay(), 'Click or press a key to turn the sound on');
  const frames = await watched();
  if (game) assert.deepEqual(frames, desktopFrames(runFile).frames);
  assert.equal(await message(), '');
  assert.equal(await overlay(), 'Click or press a key to play');

  const cases = [
    ['missing.zrec', /^\/fixtures\/missing\.zrec: not found \(404/],
    ["page.zrec", /^\/fixtures\/page\.zrec: not a ZORAX recording/],
    ['future.zrec', /^\/fixtures\/future\.zrec: made by ZORAX [0-9.]+ \(recording format 7, rules revision [0-9]+\), newer than this program/],
    ['cut.zrec', /^\/fixtures\/cut\.zrec: .*(cut off|without its end)/],
  ];
  for (const [name, expected] of cases) {
    await page.goto(`${base}/?replay=/fixtures/${name}`);
    await page.waitForFunction(() => !document.getElementById('runs-message').hidden, null, { timeout: 240000 });
    const text = await message();
    assert.match(text, expected, name);
    assert.ok(!text.includes('\n'), `${name}: one line`);
    // The game itself plays on.
    await waitForText('ZORAX');
  }
});

test('a desktop recording watched in the page shows the desktop\'s pictures', { skip: !game && 'no desktop program' },
     async () => {
  // The desktop program unseen (SDL's dummy video) at its title for a few
  // seconds, ended by SIGTERM: a whole recording of its own.
  const file = path.join(work, 'desktop.zrec');
  const data = path.join(work, 'desktop-session');
  fs.mkdirSync(data, { recursive: true });
  execFileSync('sh', ['-c', `"$0" --record "$1" & pid=$!; sleep 4; kill -TERM $pid; wait $pid || true`, game, file],
               { env: { ...process.env, SDL_VIDEODRIVER: 'dummy', SDL_AUDIODRIVER: 'dummy', ZORAX_DIR: data },
                 stdio: 'ignore' });
  const desktop = desktopFrames(file);
  assert.equal(desktop.status, 0, desktop.out + desktop.err);
  assert.ok(desktop.frames.length > 20, `${desktop.frames.length} desktop pictures`);
  fixtures['desktop.zrec'] = fs.readFileSync(file);
  await page.goto(`${base}/?trace&replay=/fixtures/desktop.zrec`);
  assert.deepEqual(await watched(), desktop.frames);
  assert.equal(await message(), '');
});

test('a reload keeps the runs', async () => {
  await page.goto(`${base}/`);
  await waitForText('ZORAX');
  await page.locator('#runs-button').click();
  await page.locator('#runs-list li').first().waitFor();
  const games = await page.locator('#runs-list .zx-runs-games').allTextContents();
  assert.ok(games.includes(runGames), `${JSON.stringify(games)} lacks the played run`);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#runs-panel').isHidden(), true, 'Esc closes the panel');
});

// A fresh page, past the first click and the title, at the main menu.
async function toMenu() {
  await page.goto(`${base}/`);
  await waitForText('ZORAX');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
  await page.locator('#overlay').click();
  await page.keyboard.press('Enter');
  await waitForText('Start Game');
}

const panelShown = () => page.locator('#runs-panel').isVisible();
const focusInPanel = () => page.evaluate(() => document.getElementById('runs-panel').contains(document.activeElement));
// The game's text without the menu's moving stars.
const gameLine = async (label) => (await screenText()).split('\n').find((l) => l.includes(label)) || '';

test('a bad file opened in the panel during a game gets one line, and the game plays on', async () => {
  await toMenu();
  await pointAt('Distance');
  await page.keyboard.press('Enter');
  await waitForText('SCORE:');
  await page.keyboard.press('F2');
  assert.equal(await panelShown(), true, 'F2 opens the panel');
  const good = fs.readFileSync(runFile);
  const damaged = Buffer.from(good);
  damaged[damaged.length - 40] ^= 0x55;  // inside the last block: its CRC-32 no longer adds up
  const cases = [
    ['notes.zrec', Buffer.from('some notes, not a recording\n'), /^notes\.zrec: not a ZORAX recording/],
    ['damaged.zrec', damaged, /^damaged\.zrec: .*block/],
  ];
  for (const [name, bytes, expected] of cases) {
    await page.locator('#runs-file').setInputFiles({ name, mimeType: 'application/octet-stream', buffer: bytes });
    await page.waitForFunction(() => !document.getElementById('runs-message').hidden, null, { timeout: 30000 });
    const text = await message();
    assert.match(text, expected, name);
    assert.ok(!text.includes('\n'), `${name}: one line`);
    assert.equal(await panelShown(), true, `${name}: the panel stays open`);
    assert.equal(await page.evaluate(() => ZXRuns.pending), null, `${name}: nothing is watched`);
    await page.locator('#runs-message').click();
  }
  // A good one is listed at the top, to watch or (on a score server's page)
  // to send.
  await page.locator('#runs-file').setInputFiles(runFile);
  const opened = page.locator('#runs-list li.zx-runs-opened');
  await opened.waitFor({ timeout: 30000 });
  assert.match(await opened.locator('.zx-runs-when').textContent(), /\.zrec {2}\(opened file\)$/);
  assert.equal(await opened.getByText('Watch').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await panelShown(), false);
  await page.waitForTimeout(2000);
  assert.match(await gameLine('SCORE:'), /SCORE:/, 'the game goes on');
  assert.equal(await page.evaluate(() => ZXRuns.watching), false);
  await page.keyboard.press('q');
  await page.waitForTimeout(300);
  await page.keyboard.press('y');
  await waitForText('Start Game');
});

test('the panel holds the game while it is open, also on a page slowed six times', async () => {
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  try {
    await pointAt('Target');
    await page.keyboard.press('Enter');
    await waitForText('TIME:');
    const time = async () => Number(/TIME:\s*(\d+)/.exec(await screenText())[1]);
    // The clock runs once the ship has left the start point.
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => Number(/TIME:\s*(\d+)/.exec(window.zorax.screenText())[1]) < 119, null,
                               { timeout: 20000 });
    await page.evaluate(() => {
      window.pictures = 0;
      const present = ZX.present;
      ZX.present = function (...args) {
        ++window.pictures;
        return present.apply(this, args);
      };
    });
    await page.locator('#runs-button').click();
    assert.equal(await panelShown(), true);
    await page.waitForFunction(() => ZX.pageHidden() === 2);
    await page.waitForTimeout(300);
    const held = await time();
    const shown = await page.evaluate(() => window.pictures);
    await page.waitForTimeout(4000);
    assert.equal(await time(), held, 'the Target Practice clock stands still behind the panel');
    assert.ok((await page.evaluate(() => window.pictures)) - shown <= 1, 'the game waited meanwhile');
    await page.locator('#runs-close').click();
    assert.equal(await panelShown(), false);
    await page.waitForFunction((t) => Number(/TIME:\s*(\d+)/.exec(window.zorax.screenText())[1]) < t, held,
                               { timeout: 15000 });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the keys are the game\'s again');
  } finally {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    await cdp.detach();
  }
  await page.keyboard.press('q');
  await page.waitForTimeout(300);
  await page.keyboard.press('y');
  await waitForText('Start Game');
});

test('the panel keeps the focus, and Esc closes it without reaching the game', async () => {
  assert.match(await page.locator('#hint').textContent(), /F2 runs/, 'the key hint names the key');
  await page.locator('#runs-button').click();
  assert.equal(await focusInPanel(), true, 'the panel takes the focus');
  if (process.env.ZORAX_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.ZORAX_SCREENSHOTS, 'runs_panel_laptop.png') });
  }
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.equal(await focusInPanel(), true, `${key}: the focus stays in the panel`);
  }
  // The list is made anew when its runs have been read: a focus moved into
  // it meanwhile (from a control outside it) stays in the panel.
  assert.equal(await page.evaluate(async () => {
    const outside = ZXRuns.focusable().find((e) => !ZXRuns.list.contains(e));
    outside.focus();
    ZXRuns.refresh();
    ZXRuns.list.querySelector('button').focus();
    await ZXRuns.all();
    await new Promise((done) => setTimeout(done, 100));
    return ZXRuns.panel.contains(document.activeElement);
  }), true, 'a refresh keeps a focus that moved into the list while the runs were read');
  // On the main menu Esc would end the program.
  await page.keyboard.press('Escape');
  assert.equal(await panelShown(), false, 'Esc closes the panel');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the focus is back on the game');
  await page.waitForTimeout(1500);
  assert.match(await screenText(), /Start Game/, 'Esc did not reach the game');
  assert.equal(await page.locator('#overlay').isHidden(), true);
  // F2 opens and closes it too.
  await page.keyboard.press('F2');
  assert.equal(await panelShown(), true);
  await page.keyboard.press('F2');
  assert.equal(await panelShown(), false);
  await page.waitForTimeout(500);
  assert.match(await screenText(), /Start Game/);
});

const lengthOf = (when) => {
  const m = /(\d+):(\d\d)(?: \(.*\))?$/.exec(when);
  return Number(m[1]) * 60 + Number(m[2]);
};

test('a "play again" session has its own length, and runs without a game are not kept', async () => {
  // The session so far has lasted long enough to tell the two apart.
  await page.waitForTimeout(5000);
  await pointAt('Quit to DOS');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    return overlay.dataset.state === 'ended' && !overlay.hidden;
  });
  await page.waitForTimeout(3000);
  await page.keyboard.press('Enter');
  const started = Date.now();
  await page.keyboard.press('Enter');
  await waitForText('Start Game');
  await pointAt('Distance');
  await page.keyboard.press('Enter');
  await waitForText('SCORE:');
  await page.keyboard.press('q');
  await page.waitForTimeout(300);
  await page.keyboard.press('y');
  await waitForText('Start Game');
  await page.waitForTimeout(Math.max(0, 15000 - (Date.now() - started)));
  await pointAt('Quit to DOS');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => {
    const overlay = document.getElementById('overlay');
    return overlay.dataset.state === 'ended' && !overlay.hidden;
  });
  const seconds = (Date.now() - started) / 1000;
  await page.waitForFunction(() => ZXRuns.writes === 0);
  await page.keyboard.press('F2');
  // The latest kept run (a file opened earlier is listed above the runs).
  const item = page.locator('#runs-list li:not(.zx-runs-opened)').first();
  await item.waitFor();
  const listed = lengthOf(await item.locator('.zx-runs-when').textContent());
  assert.ok(Math.abs(listed - seconds) <= 3, `listed as ${listed} s, played ${seconds.toFixed(1)} s`);
  const [download] = await Promise.all([page.waitForEvent('download'), item.getByText('Download').click()]);
  const file = path.join(work, 'again.zrec');
  await download.saveAs(file);
  if (game) {
    const desktop = desktopFrames(file);
    assert.equal(desktop.status, 0, desktop.out + desktop.err);
    const m = /in step to its end: \d+ steps, (\d+:\d\d) long/.exec(desktop.out);
    assert.ok(m && Math.abs(lengthOf(m[1]) - listed) <= 1, `verified as ${m && m[1]}, listed as ${listed} s`);
  }
  await page.keyboard.press('Escape');

  // Reloads and watches leave no runs behind without a game.
  for (let i = 0; i < 3; ++i) {
    await page.goto(`${base}/`);
    await waitForText('ZORAX');
    await page.waitForFunction(() => ZXRuns.current && ZXRuns.current.id && ZXRuns.writes === 0);
  }
  await page.keyboard.press('F2');
  await page.locator('#runs-list li').first().waitFor();
  const whens = await page.locator('#runs-list .zx-runs-when').allTextContents();
  const games = await page.locator('#runs-list .zx-runs-games').allTextContents();
  const empty = games.map((g, i) => [g, whens[i]]).filter(([g]) => g === 'no game played');
  assert.equal(empty.length, 1, `only the session being played has no game: ${JSON.stringify(empty)}`);
  assert.match(empty[0][1], /\(recording\)$/);
  await page.keyboard.press('Escape');
});

// A phone-sized page with a touch screen, in a browser of its own: `use`
// gets its page and the browser.
async function withPhone(use) {
  const phoneProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-chromium-'));
  const phone = await chromium.launchPersistentContext(phoneProfile, {
    executablePath: chromiumPath, headless: true, viewport: { width: 390, height: 844 }, hasTouch: true,
    isMobile: true, args: chromiumArgs,
  });
  try {
    const p = phone.pages()[0] || (await phone.newPage());
    p.on('pageerror', (error) => pageErrors.push(error.message));
    await use(p, phone);
  } finally {
    await phone.close();
    fs.rmSync(phoneProfile, { recursive: true, force: true });
  }
}

test('a phone: the panel opens, lists and closes by touch', () => withPhone(async (p) => {
  await p.goto(`${base}/`);
  await p.waitForFunction(() => window.zorax && window.zorax.screenText().includes('ZORAX'));
  await p.locator('#runs-button').tap();
  await p.locator('#runs-list li').first().waitFor();
  // The session running now is listed, being recorded.
  assert.match(await p.locator('#runs-list .zx-runs-when').first().textContent(), /\(recording\)$/);
  const box = await p.locator('#runs-panel').boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, 'the panel fits the phone');
  await p.locator('#runs-close').tap();
  assert.equal(await p.locator('#runs-panel').isHidden(), true);
}));

// Every control of the panel, the Stop button and the message bar: at least
// 48 x 48 CSS pixels and inside the safe areas (the notch, the rounded
// corners, the home bar), the message wrapped, not cut.
const PHONES = [
  { name: 'upright', width: 390, height: 844, insets: { top: 47, left: 0, right: 0, bottom: 34 } },
  { name: 'sideways', width: 844, height: 390, insets: { top: 0, left: 47, right: 47, bottom: 21 } },
];

function panelLayout(p) {
  return p.evaluate(() => {
    const rect = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const safe = getComputedStyle(document.getElementById('safe-area'));
    const panel = document.getElementById('runs-panel');
    const controls = [...panel.querySelectorAll('button, input:not([type=file]), a[href]')]
      .map((e) => ({ what: `${e.tagName.toLowerCase()} "${e.textContent || e.placeholder}"`, ...rect(e) }));
    const bar = document.getElementById('runs-message');
    const stop = document.getElementById('runs-stop');
    return {
      width: window.innerWidth, height: window.innerHeight,
      inset: { left: parseFloat(safe.paddingLeft), top: parseFloat(safe.paddingTop),
               right: parseFloat(safe.paddingRight), bottom: parseFloat(safe.paddingBottom) },
      panel: panel.hidden ? null : rect(panel), controls: panel.hidden ? [] : controls,
      bar: bar.hidden ? null : { ...rect(bar), cut: bar.scrollWidth > bar.clientWidth,
                                 lines: Math.round(bar.getBoundingClientRect().height / 17) },
      stop: stop.hidden ? null : rect(stop),
    };
  });
}

function checkInside(layout, box, what) {
  const i = layout.inset;
  assert.ok(box.left >= i.left - 0.5 && box.right <= layout.width - i.right + 0.5 && box.top >= i.top - 0.5 &&
            box.bottom <= layout.height - i.bottom + 0.5, `${what} is inside the safe areas: ${JSON.stringify(box)}`);
}

function checkPanelLayout(layout, what) {
  checkInside(layout, layout.panel, `${what}: the panel`);
  assert.ok(layout.controls.length >= 6, `${what}: ${layout.controls.length} controls`);
  for (const c of layout.controls) {
    assert.ok(c.width >= 48 && c.height >= 48, `${what}: ${c.what} is 48 x 48 or more (${c.width} x ${c.height})`);
    assert.ok(c.left >= layout.panel.left && c.right <= layout.panel.right, `${what}: ${c.what} is within the panel`);
  }
}

test('a phone: the panel\'s controls, the verdict, Stop and the message bar are 48 px or more and inside the safe areas',
     () => withPhone(async (p, phone) => {
  const cdp = await phone.newCDPSession(p);
  for (const size of PHONES) {
    const what = `${size.name} ${size.width} x ${size.height}`;
    await p.setViewportSize({ width: size.width, height: size.height });
    await p.goto(`${base}/`);
    await p.waitForFunction(() => window.zorax && window.zorax.screenText().includes('ZORAX'));
    const i = size.insets;
    await cdp.send('Emulation.setSafeAreaInsetsOverride', {
      insets: { top: i.top, topMax: i.top, left: i.left, leftMax: i.left, bottom: i.bottom, bottomMax: i.bottom,
                right: i.right, rightMax: i.right },
    });
    await p.evaluate(() => ZX.layout());
    await p.locator('#runs-button').tap();
    // A file opened, on a page as a score server serves it, with a verdict.
    await p.evaluate(() => {
      ZXRuns.server = '/';
    });
    await p.locator('#runs-file').setInputFiles(runFile);
    await p.locator('#runs-list li.zx-runs-opened').waitFor({ timeout: 30000 });
    await p.evaluate(() => {
      ZXRuns.verdict(ZXRuns.opened.id, { state: 'verified', text: 'Verified: Distance Challenge 30 "ANNA"',
                                        link: '/play/?replay=/runs/x.zrec' });
    });
    await p.locator('#runs-list .zx-runs-verdict a').first().waitFor();
    let layout = await panelLayout(p);
    assert.deepEqual(layout.inset, i, `${what}: the browser reports the insets`);
    checkPanelLayout(layout, what);
    assert.ok(layout.controls.some((c) => /Submit/.test(c.what)) && layout.controls.some((c) => /^a /.test(c.what)),
              `${what}: Submit and the verdict's links are among them`);
    // A long line of what went wrong wraps on the page.
    await p.evaluate(() => ZXRuns.message('/runs/2026-12-13_10-42-05.zrec: the recording stops after step 20113 ' +
                                          '(byte 9160) without its end'));
    layout = await panelLayout(p);
    checkInside(layout, layout.bar, `${what}: the message bar`);
    assert.equal(layout.bar.cut, false, `${what}: the message is not cut`);
    if (size.width < 500) assert.ok(layout.bar.lines >= 2, `${what}: the message wraps`);
    if (process.env.ZORAX_SCREENSHOTS) {
      await p.screenshot({ path: path.join(process.env.ZORAX_SCREENSHOTS, `runs_panel_${size.name}.png`) });
    }
    await p.locator('#runs-message').tap();
    await p.locator('#runs-close').tap();
    assert.equal(await p.locator('#runs-panel').isHidden(), true);

    // Watching: Stop in its corner.
    await p.goto(`${base}/?replay=/fixtures/run.zrec`);
    await p.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
    await p.evaluate(() => ZX.layout());
    layout = await panelLayout(p);
    checkInside(layout, layout.stop, `${what}: Stop`);
    assert.ok(layout.stop.width >= 48 && layout.stop.height >= 48, `${what}: Stop is 48 x 48 or more`);
    await p.locator('#runs-stop').tap();
    await p.waitForFunction(() => !ZXRuns.watching, null, { timeout: 10000 });
  }
}));

test('the pages reported no errors', () => {
  assert.deepEqual(pageErrors, []);
});
