// Measures the browser version in headless Chromium: the processor time all
// of Chromium's processes take while the game sits in the main menu, in a
// Standard game at rest, in the pause menu and in a Standard game in motion
// (the ship turning and drifting, so every frame is a new picture), over a
// few seconds each, with the pictures the page showed meanwhile; also the
// size of the files a player downloads.
//
//   node tools/measure_web.mjs [SITE_FOLDER] [SECONDS]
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
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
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

async function sample(label, profile, page) {
  const pictures = await countPictures(page);
  const start = chromiumSeconds(profile);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const used = chromiumSeconds(profile) - start;
  const wall = (Date.now() - t0) / 1000;
  const shown = (await countPictures(page)) - pictures;
  console.log(`${label}: ${used.toFixed(2)} s of processor time in ${wall.toFixed(1)} s ` +
              `(${((100 * used) / wall).toFixed(1)} % of one core), ` +
              `${(shown / wall).toFixed(1)} pictures a second`);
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
  viewport: { width: 960, height: 720 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--no-first-run'],
});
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
  await sample('main menu (star field moving)', profile, page);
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
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
