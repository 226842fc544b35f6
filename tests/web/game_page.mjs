// What the browser tests of the kept runs and of the score server share:
// reading the game's screen in a page, steering its menus by keys, a game
// played to a high score, and the desktop program's pictures of a recording
// to compare the page's with.
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

// The game in the page `getPage()` returns (the page may change between tests).
export function gameScreen(getPage) {
  const screenText = () => getPage().evaluate(() => window.zorax.screenText());

  async function waitForText(text, timeout = 30000) {
    try {
      await getPage().waitForFunction((t) => window.zorax && window.zorax.screenText().includes(t), text,
                                      { timeout });
    } catch (error) {
      throw new Error(`"${text}" never appeared; the screen shows:\n${await screenText().catch(() => '?')}`);
    }
  }

  // Moves the menu's pointer to the row starting with `label`.
  async function pointAt(label) {
    for (let i = 0; i < 16; ++i) {
      const line = (await screenText()).split('\n').find((l) => l.trim().startsWith('> ')) || '';
      if (line.trim().slice(2).trim().startsWith(label)) return;
      await getPage().keyboard.press('ArrowDown');
      await getPage().waitForTimeout(150);
    }
    throw new Error(`the menu pointer never reached ${label}`);
  }

  // Presses `key` until the screen shows `text`.
  async function pressUntil(key, text, timeout = 30000) {
    const end = Date.now() + timeout;
    while (!(await screenText()).includes(text)) {
      if (Date.now() > end) throw new Error(`"${text}" never appeared; the screen shows:\n${await screenText()}`);
      await getPage().keyboard.press(key);
      await getPage().waitForTimeout(300);
    }
  }

  // From the main menu, Distance Challenges until one ends in the table,
  // then `name` typed into it, back at the menu. Each game is flown forward
  // until the ship is 320 units out (the score shows 20), then coasts into
  // the asteroids placed around it, in a few seconds whatever the frame
  // rate. A key held down here is one keystroke (no repeats), so the throttle
  // is pressed again and again; one push alone leaves the ship drifting
  // among the asteroids' own drift for minutes.
  async function playToHighScore(name) {
    const page = getPage();
    for (let attempt = 1; ; ++attempt) {
      await pointAt('Distance');
      await page.keyboard.press('Enter');
      await waitForText('SCORE:');
      for (const end = Date.now() + 60000; ;) {
        const text = await screenText();
        const score = /SCORE:\s*(\d+)/.exec(text);
        if (text.includes('You died!') || (score && Number(score[1]) >= 20)) break;
        if (Date.now() > end) throw new Error(`the ship never got away; the screen shows:\n${text}`);
        await page.keyboard.press('ArrowUp');
        await page.waitForTimeout(60);
      }
      for (let end = Date.now() + 180000; !(await screenText()).includes('You died!');) {
        if (Date.now() > end) throw new Error(`no asteroid in three minutes; the screen shows:\n${await screenText()}`);
        await page.waitForTimeout(500);
      }
      await pressUntil('Enter', 'GAME OVER');
      const end = Date.now() + 20000;
      let text = await screenText();
      while (!text.includes('You got a high score!') && !text.includes('Start Game') && Date.now() < end) {
        await page.keyboard.press('Enter');
        await page.waitForTimeout(300);
        text = await screenText();
      }
      if (text.includes('You got a high score!')) break;
      if (attempt >= 4) throw new Error('four Distance Challenges without a high score');
      await waitForText('Start Game');
    }
    await page.keyboard.type(name, { delay: 120 });
    await waitForText(`Name: ${name}`);
    await page.keyboard.press('Enter');
    await waitForText('Start Game');
  }

  return { screenText, waitForText, pointAt, pressUntil, playToHighScore };
}

// The desktop program `game` verifying `file` (in a data folder of its own
// under `work`): its status, output and the CRC-32 of each picture shown.
export function desktopFrames(game, work, file) {
  const trace = path.join(work, 'desktop.trace');
  const result = spawnSync(game, ['--verify', file], {
    env: { ...process.env, ZORAX_TRACE: trace, ZORAX_DIR: path.join(work, 'desktop-data') }, encoding: 'utf8' });
  const frames = fs.existsSync(trace)
    ? fs.readFileSync(trace, 'utf8').split('\n').filter((l) => l.startsWith('frame ')).map((l) => l.split(' ')[3])
    : [];
  return { status: result.status, out: result.stdout, err: result.stderr, frames };
}
