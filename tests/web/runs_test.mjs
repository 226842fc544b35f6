// The browser's runs in headless Chromium: a Distance Challenge played to a
// high score is kept and shows in the Runs panel with the name typed; its
// downloaded .zrec verifies with the desktop program with the same games,
// and watching it in the page shows the very pictures the desktop's
// playback shows (their CRC-32s), as does a desktop recording watched in the
// page; a dropped file and index.html?replay=URL
// are watched, Esc ends a watch, the player's files stay as they were; a
// damaged, cut, foreign or missing file gets its one line; a reload keeps
// the runs; the panel works on a phone-sized touch page.
//
//   node tests/web/runs_test.mjs SITE_FOLDER [GAME_BINARY]
//
// GAME_BINARY (the desktop program, build/zorax) verifies and plays back the
// downloaded run; without it those comparisons are skipped.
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

const { waitForText, pointAt, playToHighScore } = gameScreen(() => page);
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
    ['future.zrec', /^\/fixtures\/future\.zrec: recording format 7 is newer/],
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

test('a phone: the panel opens, lists and closes by touch', async () => {
  const phoneProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-chromium-'));
  const phone = await chromium.launchPersistentContext(phoneProfile, {
    executablePath: chromiumPath, headless: true, viewport: { width: 390, height: 844 }, hasTouch: true,
    isMobile: true, args: chromiumArgs,
  });
  try {
    const p = phone.pages()[0] || (await phone.newPage());
    p.on('pageerror', (error) => pageErrors.push(error.message));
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
  } finally {
    await phone.close();
    fs.rmSync(phoneProfile, { recursive: true, force: true });
  }
});

test('the pages reported no errors', () => {
  assert.deepEqual(pageErrors, []);
});
