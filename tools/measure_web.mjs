// Measures the browser version in headless Chromium: the processor time all
// of Chromium's processes take while the game sits in the main menu, in a
// Standard game at rest, in the pause menu and in a Standard game in motion
// (the ship turning and drifting, so every frame is a new picture), over a
// few seconds each, with the pictures the page showed meanwhile; also the
// size of the files a player downloads. Last, for comparison, the browser's
// own share: a bare page whose only work is a canvas of the game's size,
// shown as large and changed as often as the main menu changes the game's.
//
//   node tools/measure_web.mjs [SITE_FOLDER] [SECONDS] [recording]
//
// With `recording`, it measures instead what keeping every session costs:
// the main menu and a Standard game in motion, each without (?record=0) and
// with the session's recording, one after the other in the same browser.
//
// SITE_FOLDER defaults to build-web/site (make web), SECONDS to 10. Needs the
// browser test's node packages (tools/setup.sh installs them).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { chromium } from '../tests/web/node_modules/playwright-core/index.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const seconds = Number(process.argv[3] || 10);
const ticksPerSecond = 100;  // USER_HZ on Linux

function serveSite() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
  const server = http.createServer((request, response) => {
    let name = new URL(request.url, 'http://localhost').pathname;
    if (name === '/') name = '/index.html';
    fs.readFile(path.join(site, path.normalize(name)), (error, data) => {
      if (error) return response.writeHead(404).end();
      response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Processor seconds used so far by every process whose command line names
// the profile folder (the browser and all its helpers).
function chromiumSeconds(profile) {
  let ticks = 0;
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);  // utime, stime
    } catch {
      // gone meanwhile
    }
  }
  return ticks / ticksPerSecond;
}

// Counts the pictures the game hands to the page (ZX.present).
function countPictures(page) {
  return page.evaluate(() => {
    if (window.measuredPictures === undefined) {
      window.measuredPictures = 0;
      const present = ZX.present;
      ZX.present = function (...args) {
        ++window.measuredPictures;
        return present.apply(this, args);
      };
    }
    return window.measuredPictures;
  });
}

async function sample(label, profile, page, counted = true) {
  const pictures = counted ? await countPictures(page) : 0;
  const start = chromiumSeconds(profile);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const used = chromiumSeconds(profile) - start;
  const wall = (Date.now() - t0) / 1000;
  const shown = counted ? (await countPictures(page)) - pictures : 0;
  console.log(`${label}: ${used.toFixed(2)} s of processor time in ${wall.toFixed(1)} s ` +
              `(${((100 * used) / wall).toFixed(1)} % of one core)` +
              (counted ? `, ${(shown / wall).toFixed(1)} pictures a second` : ''));
  return shown / wall;
}

for (const name of ['zorax.wasm', 'zorax.js', 'index.html']) {
  const data = fs.readFileSync(path.join(site, name));
  console.log(`${name}: ${data.length} bytes, ${zlib.gzipSync(data, { level: 9 }).length} gzipped`);
}

const server = await serveSite();
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zorax-measure-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.ZORAX_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  // A 960 x 720 picture, with the strip below it that holds the tool
  // buttons and the key hint.
  viewport: { width: 960, height: 784 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
// The menu and a game in motion on a page opened with `query`.
async function recordingCost(page, query, label) {
  await page.goto(`http://127.0.0.1:${server.address().port}/${query}`);
  await page.waitForFunction(() => window.zorax && window.zorax.screenText().includes('ZORAX'));
  await page.locator('#overlay').click();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.zorax.screenText().includes('Start Game'));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample(`main menu, ${label}`, profile, page);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.zorax.screenText().includes('LIVES:'));
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.keyboard.press('a');
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('w');
    await new Promise((resolve) => setTimeout(resolve, 60));
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample(`Standard game in motion, ${label}`, profile, page);
}

if (process.argv[4] === 'recording') {
  try {
    const page = browser.pages()[0] || (await browser.newPage());
    for (let round = 0; round < 2; ++round) {
      await recordingCost(page, '?record=0', 'not recorded');
      await recordingCost(page, '', 'recorded');
    }
    const stored = await page.evaluate(() => ZXRuns.all().then((runs) => Promise.all(runs.map((r) =>
      ZXRuns.file(r.id).then((bytes) => ({ bytes: bytes.length, micros: r.micros }))))));
    for (const run of stored) {
      if (run.micros > 0) {
        console.log(`a run kept: ${run.bytes} bytes over ${(run.micros / 1e6).toFixed(1)} s ` +
                    `(${(run.bytes / (run.micros / 1e6) * 3600 / 1e6).toFixed(2)} MB per hour)`);
      }
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.exit(0);
}

try {
  const page = browser.pages()[0] || (await browser.newPage());
  const started = Date.now();
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.zorax && window.zorax.screenText().includes('ZORAX'));
  console.log(`first picture after ${Date.now() - started} ms`);
  await page.locator('#overlay').click();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.zorax.screenText().includes('Start Game'));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const menuRate = await sample('main menu (star field moving)', profile, page);
  const canvas = await page.evaluate(() => [ZX.canvas.width, ZX.canvas.height, ZX.canvas.dataset.scaling || 'whole']);
  console.log(`  (canvas ${canvas[0]} x ${canvas[1]}, enlarged by ${canvas[2] === 'browser' ? 'the browser' : 'whole factors'})`);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.zorax.screenText().includes('LIVES:'));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample('Standard game, ship at rest', profile, page);
  await page.keyboard.press('p');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample('pause menu', profile, page);
  // Back to the game: one tap of A sets the ship turning for good, four taps
  // of W push it into a slow drift, and the view follows it.
  await page.keyboard.press('p');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.keyboard.press('a');
  for (let i = 0; i < 4; ++i) {
    await page.keyboard.press('w');
    await new Promise((resolve) => setTimeout(resolve, 60));
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample('Standard game in motion (turning and drifting)', profile, page);
  const status = (await page.evaluate(() => window.zorax.screenText())).split('\n').find((l) => l.includes('LIVES:'));
  if (!status || !/LIVES:\s+3\b/.test(status)) console.log(`  (the ship did not fly the whole time: ${status})`);
  // Quit the game, and quit the program: the page then waits.
  await page.keyboard.press('q');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.keyboard.press('y');
  await page.waitForFunction(() => window.zorax.screenText().includes('Start Game'));
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction(() => window.zorax.screenText().includes('> Quit to DOS'));
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('overlay').dataset.state === 'ended');
  await sample('after Quit to DOS, waiting to play again', profile, page);

  // The same browser with nothing but a 320 x 200 canvas, enlarged to the
  // whole page without smoothing and changed at the main menu's rate.
  await page.goto('about:blank');
  await page.setContent('<body style="margin:0;background:#000"><canvas width="320" height="200" style="position:fixed;' +
                        'left:0;top:0;width:960px;height:720px;image-rendering:pixelated"></canvas></body>');
  await page.evaluate((rate) => {
    const context = document.querySelector('canvas').getContext('2d', { alpha: false });
    const image = new ImageData(320, 200);
    let n = 0;
    const change = () => {
      for (let i = 0; i < 200; ++i) image.data[((n * 7919 + i * 331) % 64000) * 4] ^= 255;
      ++n;
      context.putImageData(image, 0, 0);
      setTimeout(change, 1000 / rate);
    };
    change();
  }, Math.max(1, menuRate));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await sample(`a bare canvas changed ${menuRate.toFixed(0)} times a second (the browser's own share)`, profile, page,
               false);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
