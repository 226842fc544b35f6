// The browser build served by a real score server, in headless Chromium: a
// Distance Challenge played in the page (under /play/) to a high score, its
// name typed as "<script>"; the Runs panel's Submit sends it and shows the
// verdict "verified" with the run's link; the server's tables hold the typed
// name, and its page GET / shows it as text; the page's Watch link plays the
// run in the page (the desktop playback's pictures when the desktop program
// is given). The run being played is sent from the panel right after its
// high score (on a page slowed six times), and after a reload the same run,
// cut off, still lists its row and is sent again; what is sent is the page's
// kept bytes, which hold the finished game. The same site on a plain static
// host asks for no score server and offers no Submit.
//
//   node tests/web/server_test.mjs SITE_FOLDER ZORAX_SERVER [GAME_BINARY]
//
// Exits with 77 (skipped), saying why, when something it needs is absent.
// With ZORAX_SCREENSHOTS=DIR it leaves pictures of the panel and the page there.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { desktopFrames as desktopFramesOf, gameScreen } from './game_page.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const serverBinary = process.argv[3] ? path.resolve(process.argv[3]) : '';
const game = process.argv[4] ? path.resolve(process.argv[4]) : '';
const chromiumPath = process.env.ZORAX_CHROMIUM || '/usr/bin/chromium';
const shots = process.env.ZORAX_SCREENSHOTS || '';

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}
if (!fs.existsSync(path.join(site, 'runs.js'))) skip(`no browser build with runs in ${site} (make web)`);
if (!serverBinary || !fs.existsSync(serverBinary)) skip('no zorax-server given');
if (!fs.existsSync(chromiumPath)) skip(`no Chromium at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  skip(`no playwright-core (${error.message.split('\n')[0]})`);
}

const assert = (await import('node:assert/strict')).default;
const { after, before, test } = await import('node:test');

const chromiumArgs = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
                      '--disable-component-update', '--disable-sync', '--no-first-run'];
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
const NAME = '<script>';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-web-server-'));
let server, serverLog = '', base, profile, browser, page;
const pageErrors = [];
const dialogs = [];
let runId;  // the submitted run's id on the server

// zorax-server on a free loopback port, with the browser build under /play/.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(serverBinary, ['--data', path.join(work, 'data'), '--listen', '127.0.0.1:0', '--site', site],
                        { stdio: ['ignore', 'ignore', 'pipe'] });
    const timer = setTimeout(() => reject(new Error(`zorax-server never listened:\n${serverLog}`)), 30000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      serverLog += text;
      const m = serverLog.match(/listening on 127\.0\.0\.1:(\d+)/);
      if (m && !base) {
        clearTimeout(timer);
        base = `http://127.0.0.1:${m[1]}`;
        resolve(child);
      }
    });
    child.on('exit', (code) => reject(new Error(`zorax-server ended (${code}):\n${serverLog}`)));
  });
}

async function getJson(url) {
  const response = await fetch(base + url);
  assert.equal(response.status, 200, url);
  return response.json();
}

const { waitForText, pointAt, playToHighScore } = gameScreen(() => page);
// The desktop playback's pictures of a recording (it must verify).
function desktopFrames(file) {
  const result = desktopFramesOf(game, work, file);
  assert.equal(result.status, 0, result.out + result.err);
  return result.frames;
}

const message = () => page.evaluate(() => (document.getElementById('runs-message').hidden ? '' :
  document.getElementById('runs-message').textContent));

async function shot(name) {
  if (shots) await page.screenshot({ path: path.join(shots, name) });
}

before(async () => {
  server = await startServer();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-chromium-'));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, viewport: { width: 960, height: 720 }, args: chromiumArgs,
  });
  page = browser.pages()[0] || (await browser.newPage());
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    server.removeAllListeners('exit');
    server.kill('SIGTERM');
  }
  for (const folder of [profile, work]) if (folder) fs.rmSync(folder, { recursive: true, force: true });
});

// A fresh page under /play/ that has found its server, past the first click
// and the title, at the main menu.
async function toMenu() {
  await page.goto(`${base}/play/`);
  await waitForText('ZORAX');
  await page.waitForFunction(() => ZXRuns.server === '/', null, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'start');
  await page.locator('#overlay').click();
  await page.keyboard.press('Enter');
  await waitForText('Start Game');
}

test('a game played under /play/ to a high score is submitted from the Runs panel and verified', async () => {
  await toMenu();
  await playToHighScore(NAME);
  await pointAt('Quit to DOS');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'ended');
  await page.waitForFunction(() => ZXRuns.writes === 0);

  // Nothing went to the server before the click.
  assert.deepEqual((await getJson('/api/tables/distance-challenge')), []);

  await page.locator('#runs-button').click();
  const item = page.locator('#runs-list li').first();
  await item.waitFor();
  assert.match(await item.locator('.zx-runs-games').textContent(), /high score row \d+ "<script>"$/);
  assert.equal(await item.locator('.zx-runs-name').inputValue(), NAME, 'the name field holds the typed name');
  await item.getByText('Submit').click();
  const verdict = item.locator('.zx-runs-verdict');
  await page.waitForFunction(() => {
    const v = document.querySelector('#runs-list li .zx-runs-verdict');
    return v && /^(Verified|Rejected|Not sent)/.test(v.textContent);
  }, null, { timeout: 300000 });
  const text = await verdict.textContent();
  await shot('panel-verified.png');
  // Each game of the run (an earlier game without a table row shows the name
  // sent, the typed one here too).
  assert.match(text, /^Verified: Distance Challenge \d+ "<script>"(; Distance Challenge \d+ "<script>")* Watch on the server High scores$/);
  assert.equal(await page.locator('#runs-list li').first().getByText('Submit').isDisabled(), true,
               'a verified run is not sent again');
  const href = await verdict.locator('a').first().getAttribute('href');
  const m = href.match(/^\/play\/\?replay=\/runs\/([0-9a-f]{64})\.zrec$/);
  assert.ok(m, `the run's link: ${href}`);
  runId = m[1];

  // The server's verdict and table hold the typed name; its recording is the
  // page's own bytes.
  const run = await getJson(`/api/runs/${runId}`);
  assert.equal(run.state, 'verified');
  assert.ok(run.games.length >= 1);
  for (const g of run.games) {
    assert.equal(g.type, 'distance-challenge');
    assert.equal(g.name, NAME);
  }
  assert.equal(run.games.at(-1).typed_name, NAME, 'the name typed into the game\'s own table');
  const table = await getJson('/api/tables/distance-challenge');
  assert.equal(table.length, run.games.length, 'each game, ended by an asteroid, is on the table');
  for (const row of table) {
    assert.equal(row.name, NAME);
    assert.equal(row.run, runId);
  }
  const served = Buffer.from(await (await fetch(`${base}/runs/${runId}.zrec`)).arrayBuffer());
  const local = Buffer.from(await page.evaluate(async () => {
    const runs = await ZXRuns.all();
    return [...(await ZXRuns.file(runs[0].id))];
  }));
  assert.ok(served.equals(local), 'the server keeps the bytes the page recorded');
  fs.writeFileSync(path.join(work, 'run.zrec'), served);
});

test('the server\'s page shows the typed name as text, and its Watch link plays the run in the page', async () => {
  assert.ok(runId, 'a submitted run');
  await page.goto(`${base}/`);
  const cell = page.locator('td.name').first();
  assert.equal(await cell.textContent(), NAME);
  assert.equal(await page.evaluate(() => document.scripts.length), 0, 'the name stays text');
  await shot('server-page.png');
  const watch = page.locator(`a[href="/play/?replay=/runs/${runId}.zrec"]`);
  assert.equal(await watch.count(), await page.locator('td.name').count(), 'a Watch link on each row');
  await watch.first().click();
  await page.waitForURL(`${base}/play/?replay=/runs/${runId}.zrec`);
  await page.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
  await page.waitForTimeout(3000);
  await shot('watching.png');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !ZXRuns.watching, null, { timeout: 10000 });
  assert.equal(await message(), '');

  // The whole run, with the pictures' CRC-32s.
  await page.goto(`${base}/play/?trace&replay=/runs/${runId}.zrec`);
  await page.waitForFunction(() => ZXRuns.watching, null, { timeout: 30000 });
  await page.waitForFunction(() => !ZXRuns.watching, null, { timeout: 300000 });
  const frames = await page.evaluate(() => ZXRuns.frames);
  assert.ok(frames.length > 100, `${frames.length} pictures watched`);
  assert.equal(await message(), '');
  if (game) assert.deepEqual(frames, desktopFrames(path.join(work, 'run.zrec')), 'the desktop playback\'s pictures');
});

// Submit on the panel's item `item`: the request's body and the verdict.
async function submitFrom(item) {
  const posted = page.waitForRequest((r) => r.method() === 'POST' && r.url().includes('/api/runs'));
  await item.getByText('Submit').click();
  const body = (await posted).postDataBuffer();
  await page.waitForFunction((id) => {
    const v = document.querySelector(`#runs-list li[data-run="${id}"] .zx-runs-verdict`);
    return v && /^(Verified|Rejected|Not sent)/.test(v.textContent);
  }, await item.getAttribute('data-run'), { timeout: 300000 });
  return { body, verdict: await item.locator('.zx-runs-verdict').textContent() };
}

// A run cut off after its high score, as the server judges it.
function checkCutOffVerdict(verdict, what) {
  assert.match(verdict, /^Verified: (Distance Challenge \d+ "[^"]*"; )*Distance Challenge \d+ "Cut"/, what);
}

// What the desktop program finds in the bytes sent: the game with its row.
function checkSentGames(body, what) {
  if (!game) return;
  const file = path.join(work, 'sent.zrec');
  fs.writeFileSync(file, body);
  const result = desktopFramesOf(game, work, file);
  assert.match(result.out, /game \d+: Distance Challenge, score \d+, distance [\d.]+, game over, high score row \d+ "Cut"/,
               `${what}: the bytes sent hold the finished game\n${result.out}${result.err}`);
}

test('Watch plays another address than this server\'s verified runs only when the player confirms it', async () => {
  const before = dialogs.length;
  const elsewhere = 'http://127.0.0.1:9/not-verified.zrec';
  await page.goto(`${base}/play/?replay=${encodeURIComponent(elsewhere)}`);
  await page.waitForFunction(() => /not played/.test(document.getElementById('runs-message')?.textContent || ''),
                             null, { timeout: 30000 }).catch(() => {});
  const asked = dialogs.splice(before);
  assert.equal(asked.length, 1, 'one question');
  assert.match(asked[0], /not verified by this server/);
  assert.match(await message(), /not played \(not a run this server verified\)/);
  assert.equal(await page.evaluate(() => ZXRuns.watching), false);
});

test('the run being played is submitted right after its high score, and again cut off after a reload', async () => {
  await toMenu();
  await playToHighScore('Cut');

  // Right away, on a slow phone's pace: the panel offers Submit for the run
  // being played, with the row and the name just typed.
  const cdp = await browser.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  let sent;
  try {
    await page.keyboard.press('F2');
    const item = page.locator('#runs-list li').first();
    await item.waitFor();
    await page.waitForFunction(() => /high score row \d+ "Cut"$/.test(
      document.querySelector('#runs-list li .zx-runs-games').textContent), null, { timeout: 10000 });
    assert.match(await item.locator('.zx-runs-when').textContent(), /\(recording\)$/);
    assert.equal(await item.locator('.zx-runs-name').inputValue(), 'Cut');
    const kept = Buffer.from(await page.evaluate(async (id) => [...(await ZXRuns.file(id))],
                                                 await item.getAttribute('data-run')));
    sent = await submitFrom(item);
    assert.ok(sent.body.equals(kept), 'the kept bytes are sent');
    checkSentGames(sent.body, 'the run being played');
    checkCutOffVerdict(sent.verdict, 'the run being played');
    await page.keyboard.press('Escape');
  } finally {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
    await cdp.detach();
  }

  // A reload cuts the run off; it keeps its row and can be sent.
  await page.waitForTimeout(2500);
  await page.reload();
  await waitForText('ZORAX');
  await page.waitForFunction(() => ZXRuns.server === '/', null, { timeout: 10000 });
  await page.keyboard.press('F2');
  const cut = page.locator('#runs-list li', { hasText: '(cut off)' }).first();
  await cut.waitFor();
  assert.match(await cut.locator('.zx-runs-games').textContent(), /high score row \d+ "Cut"$/);
  const again = await submitFrom(cut);
  assert.ok(again.body.length >= sent.body.length && again.body.subarray(0, sent.body.length).equals(sent.body),
            'the cut-off run is the run sent before, and what was recorded after');
  checkSentGames(again.body, 'the cut-off run');
  checkCutOffVerdict(again.verdict, 'the cut-off run');
  await shot('panel-cut-off.png');
  await page.keyboard.press('Escape');
});

test('on a plain static host the page asks for no score server and offers no Submit', async () => {
  const requests = [];
  const staticHost = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    requests.push(name);
    if (!name.startsWith('/play/')) return response.writeHead(404).end();
    name = name.slice(5);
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
  await new Promise((resolve) => staticHost.listen(0, '127.0.0.1', resolve));
  try {
    await page.goto(`http://127.0.0.1:${staticHost.address().port}/play/`);
    await waitForText('ZORAX');
    await page.waitForTimeout(1000);
    assert.equal(await page.evaluate(() => ZXRuns.server), null);
    await page.locator('#runs-button').click();
    await page.locator('#runs-list li').first().waitFor();
    assert.equal(await page.locator('#runs-list .zx-runs-name').count(), 0);
    assert.equal(await page.getByText('Submit').count(), 0);
    assert.ok(!requests.some((r) => r.startsWith('/api/')), `${requests}`);
  } finally {
    staticHost.close();
  }
});

test('the pages reported no errors and opened no dialog', () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(dialogs, []);
});
