// A player at the real window, for the replay test: it reads what the game
// writes to its trace file (ZORAX_TRACE: every picture, every frame of play
// with the ship, the collectables and the asteroids) and types into the
// window with xdotool, as a person at the keyboard would. It plays the games
// named, in order (a game that scored nothing is played again, up to three
// times), flying first at something that scores and then into asteroids
// until the game is over, types PILOT for a high score, and leaves the game
// by its menu.
//
// Usage: node replay_pilot.mjs WINDOW TRACE_FILE standard,target
// PILOT_SECONDS bounds the whole run (240 unless set); PILOT_HOLD_SECONDS
// keeps the first destroyed ship waiting that long for its key (the busiest
// wait there is, for measuring a recording's size).
//
// For the archive of recordings (tools/record_archive.sh) the plan may also
// name the menu's screens: help (a page turned, then a page's key typed with
// Esc, then the rest turned), license (every page), settings (a setting changed twice),
// scores, and fullscreen (F11 twice at the menu). PILOT_HELD=1 holds a key
// down into the waits for release (the title, the menu's choice, a destroyed
// ship, game over, the pause menu); PILOT_PAUSE=1 pauses the first game and
// resumes it; PILOT_QUIT=1 quits the last game with Q and Y; PILOT_KILL=PID
// kills that process outright after PILOT_KILL_PLAYS frames of play.
import { execFileSync } from 'node:child_process';
import { openSync, readSync, fstatSync } from 'node:fs';

const [window, tracePath, plan] = process.argv.slice(2);
if (!window || !tracePath || !plan) {
  console.error('usage: replay_pilot.mjs WINDOW TRACE_FILE standard,target');
  process.exit(2);
}
const rows = { standard: 0, target: 1, distance: 2, help: 3, settings: 4, scores: 5, license: 6, fullscreen: -1, quit: 7 };
const screens = ['help', 'settings', 'scores', 'license', 'fullscreen'];
const games = plan.split(',');
const deadline = Date.now() + 1000 * Number(process.env.PILOT_SECONDS || 240);
let holdMs = 1000 * Number(process.env.PILOT_HOLD_SECONDS || 0);
const holdKeys = process.env.PILOT_HELD === '1';
let pauseOnce = process.env.PILOT_PAUSE === '1';
const quitLast = process.env.PILOT_QUIT === '1';
const killPid = Number(process.env.PILOT_KILL || 0);
const killPlays = Number(process.env.PILOT_KILL_PLAYS || 400);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => {
  try {
    execFileSync('xdotool', args, { stdio: 'ignore' });
  } catch {
    // The window has gone: the game has ended.
  }
};
// One key, or several typed at once (key('space', 'Escape')): no delay
// between them, so that the game's next look finds both.
const key = (...names) =>
  xdotool('key', '--window', window, ...(names.length > 1 ? ['--delay', '0'] : []), ...names);
// A key held down for `ms` (the keyboard repeats it), then let go.
const hold = async (name, ms) => {
  xdotool('keydown', '--window', window, name);
  await sleep(ms);
  xdotool('keyup', '--window', window, name);
};

// The trace, read as it grows.
const fd = openSync(tracePath, 'r');
let offset = 0;
let partial = '';
let frame = null; // { n, mode, lives, score, text }
let play = null; // the last frame of play, parsed
let frames = 0;
let plays = 0;
function readTrace() {
  const size = fstatSync(fd).size;
  if (size <= offset) return;
  const buffer = Buffer.alloc(size - offset);
  readSync(fd, buffer, 0, buffer.length, offset);
  offset = size;
  const lines = (partial + buffer.toString('latin1')).split('\n');
  partial = lines.pop();
  for (const line of lines) {
    if (line.startsWith('frame ')) {
      const [head, ...rest] = line.split(' | ');
      const f = head.split(' ');
      frame = { n: +f[1], mode: f[4], lives: +f[6], score: +f[8], text: rest.join(' | ') };
      frames++;
    } else if (line.startsWith('play ')) {
      play = parsePlay(line);
      plays++;
    }
  }
}

function parsePlay(line) {
  const w = line.split(' ');
  const at = (name) => w.indexOf(name) + 1;
  const num = (i) => +w[i];
  const p = {
    type: num(at('type')), score: num(at('score')), pending: num(at('pending')), lives: num(at('lives')),
  };
  const s = at('ship');
  [p.x, p.y, p.vx, p.vy, p.heading, p.turn] = [0, 1, 2, 3, 4, 5].map((k) => num(s + k));
  p.power = num(at('power') + 1);
  const g = at('goal');
  p.goal = { x: num(g), y: num(g + 1) };
  const it = at('items');
  p.items = [0, 1, 2, 3].map((k) => ({ x: num(it + 3 * k), y: num(it + 3 * k + 1), kind: num(it + 3 * k + 2) }));
  const r = at('rocks');
  p.rocks = [];
  for (let k = 0; k < num(r); k++) {
    const b = r + 1 + 4 * k;
    p.rocks.push({ x: num(b), y: num(b + 1), r: num(b + 2), burst: num(b + 3) });
  }
  return p;
}

const wrap = (a) => {
  a = ((a % 360) + 360) % 360;
  return a > 180 ? a - 360 : a;
};
const headingOf = (dx, dy) => (Math.atan2(dx, dy) * 180) / Math.PI;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// One decision per frame of play, at most one key.
let scored = false;
let lastRock = null;
function fly(p) {
  const target = games[0];
  // The Distance Challenge's score is the distance itself.
  if (target !== 'distance' && p.score + p.pending > 0) scored = true;
  let ram = scored;
  let shoot = false;
  if (target === 'distance') {
    // Far out first, then into an asteroid.
    if (Math.hypot(p.x, p.y) < 3000 && !scored) {
      const away = Math.hypot(p.x, p.y) > 1 ? { x: p.x * 1000, y: p.y * 1000 } : { x: 0, y: -100000 };
      p.items = [{ x: away.x, y: away.y, kind: 1 }];
      p.goal = away;
    } else {
      scored = true;
      ram = true;
    }
  }
  if (!ram && target === 'target') {
    ram = p.power === 0;
    shoot = !ram;
  }
  let best = null;
  const consider = (x, y, r, cost, vx = 0, vy = 0) => {
    if (!best || cost < best.cost) best = { x, y, r, cost, vx, vy };
  };
  if (ram || shoot) {
    for (const a of p.rocks) {
      if (a.burst === 0) consider(a.x, a.y, a.r, Math.hypot(a.x - p.x, a.y - p.y) - a.r);
    }
    // The drift of the chosen one, from the frame before.
    if (best && lastRock && Math.hypot(best.x - lastRock.x, best.y - lastRock.y) < 2) {
      best.vx = best.x - lastRock.x;
      best.vy = best.y - lastRock.y;
    }
    lastRock = best;
  } else {
    for (const c of p.items) if (c.kind !== 0) consider(c.x, c.y, 30, Math.hypot(c.x - p.x, c.y - p.y));
    consider(p.goal.x, p.goal.y, 34, Math.hypot(p.goal.x - p.x, p.goal.y - p.y));
  }
  if (!best) return null;
  // Asteroids stand still, and cannot be hit, while the ship is on the start
  // point.
  if (shoot && p.x === 0 && p.y === 0) return 'w';
  let dx = best.x - p.x;
  let dy = best.y - p.y;
  let dist = Math.hypot(dx, dy);
  if (shoot) {
    const t = dist / 4;
    dx += (best.vx - p.vx) * t;
    dy += (best.vy - p.vy) * t;
    dist = Math.hypot(dx, dy);
  }
  let wanted = headingOf(dx, dy);
  let thrust = false;
  if (!shoot) {
    const speed = ram ? 3 : target === 'distance' ? 6 : Math.min(2, dist / 60 + 0.3);
    const ex = (dx / dist) * speed - p.vx;
    const ey = (dy / dist) * speed - p.vy;
    if (Math.hypot(ex, ey) > 0.15) {
      wanted = headingOf(ex, ey);
      thrust = true;
    }
  } else if (Math.hypot(p.vx, p.vy) > 0.6) {
    wanted = headingOf(-p.vx, -p.vy);
    thrust = true;
  }
  const error = wrap(wanted - p.heading);
  let turn = clamp(error * 0.05, -1.8, 1.8);
  const aiming = shoot && !thrust;
  const tolerance = ((Math.atan2(best.r + 8, dist) * 180) / Math.PI) * 0.7;
  if (aiming) turn = Math.abs(error) <= tolerance ? 0 : Math.abs(turn) < 0.6 ? Math.sign(error) * 0.6 : turn;
  if (p.turn < turn - 0.3) return 'a';
  if (p.turn > turn + 0.3) return 'd';
  if (thrust && Math.abs(error) < 12) return 'w';
  if (aiming && Math.abs(error) <= tolerance) return 'space';
  return null;
}

let nextKeyAt = 0;
let lastPlay = 0;
let lastFrame = -1;
let typed = 0;
let tries = 0;
let chosen = false;
let visiting = null; // the menu's screen opened: help, license, settings, scores
let pages = 0;
let titleHeld = false;
let quitting = false;
const press = (name, gapMs) => {
  key(name);
  nextKeyAt = Date.now() + gapMs;
};
const holdThen = async (name, ms, gapMs) => {
  await hold(name, ms);
  nextKeyAt = Date.now() + gapMs;
};
const lastGame = () => games.filter((g) => !screens.includes(g)).length === 1;

while (Date.now() < deadline) {
  readTrace();
  const now = Date.now();
  if (frame && now >= nextKeyAt) {
    const text = frame.text;
    if (holdKeys && !titleHeld) {
      // A key held from the title on, into its wait for release.
      titleHeld = true;
      await holdThen('space', 1500, 300);
    } else if (killPid && plays >= killPlays) {
      process.kill(killPid, 'SIGKILL');
      console.log(`pilot: killed the game after ${plays} frames of play`);
      process.exit(0);
    } else if (frame.mode === 'dead' || frame.mode === 'level') {
      if (holdMs > 0 && frame.mode === 'dead') {
        nextKeyAt = now + holdMs;
        holdMs = 0;
      } else if (holdKeys && frame.mode === 'dead') {
        // Thrust held into the crash and on through the wait.
        await hold('w', 1200);
        press('space', 500);
      } else {
        press('space', 500);
      }
    } else if (text.includes('Resume') && text.includes('Quit')) {
      // The pause menu: back to the game.
      if (holdKeys) await holdThen('Return', 900, 500);
      else press('Return', 500);
    } else if (text.includes('Yes') && text.includes('No') && quitting) {
      // Quit: the game ends here, no game-over screen.
      quitting = false;
      games.shift();
      chosen = false;
      press('y', 800);
    } else if (frame.mode === 'play' && pauseOnce && plays > 150) {
      pauseOnce = false;
      press('p', 1200);
    } else if (frame.mode === 'play' && quitLast && lastGame() && play && play.score > 0 && !quitting &&
               games[0] !== 'distance') {
      quitting = true;
      press('q', 800);
    } else if (frame.mode === 'play') {
      if (plays !== lastPlay && play) {
        lastPlay = plays;
        const k = fly(play);
        if (k) press(k, k === 'space' ? 600 : 60);
      }
    } else if (text.includes('You got a high score!')) {
      const name = 'PILOT';
      if (typed < name.length) press(name[typed++], 200);
      else if (holdKeys) await holdThen('Return', 1000, 800);
      else press('Return', 800);
    } else if (visiting && text.includes('Press any key to continue...')) {
      // A page of the help or the licence, or the high-score tables.
      pages++;
      if (visiting === 'help' && pages === 2) {
        key('space', 'Escape');
        nextKeyAt = now + 1200;
      } else {
        press('space', 1200);
      }
    } else if (visiting === 'scores' && text.includes('any other key to exit')) {
      // Each game type's table, then out.
      visiting = 'scores done';
      for (const k of ['d', 'd', 'Escape']) {
        key(k);
        await sleep(600);
      }
      nextKeyAt = Date.now() + 800;
    } else if (visiting === 'settings' && text.includes('Done')) {
      // Throttle mode toggled and back, then leave.
      visiting = 'settings done';
      for (const k of ['s', 'Return', 'Return', 'Escape']) {
        key(k);
        await sleep(400);
      }
      nextKeyAt = Date.now() + 800;
    } else if (text.includes('GAME OVER')) {
      typed = 0;
      // A game that scored nothing is played again.
      if (chosen) {
        chosen = false;
        if (frame.score > 0 || scored || tries >= 2) {
          games.shift();
          tries = 0;
        } else {
          tries++;
        }
        scored = false;
        lastRock = null;
      }
      if (holdKeys) await holdThen('Return', 1200, 800);
      else press('Return', 800);
    } else if (text.includes('Thanks for playing')) {
      press('space', 1000);
    } else if (text.includes('Quit to DOS') && frame.n !== lastFrame) {
      lastFrame = frame.n;
      const names = ['Start Game', 'Target Practice', 'Distance Chal', 'Instructions', 'Settings', 'High Scores',
        'License', 'Quit to DOS'];
      const selected = names.findIndex((n) => text.includes('> ' + n));
      visiting = null;
      pages = 0;
      if (games[0] === 'fullscreen') {
        games.shift();
        press('F11', 1500);
        await sleep(1500);
        press('F11', 1500);
        continue;
      }
      const wantedRow = games.length > 0 ? rows[games[0]] : rows.quit;
      if (selected === wantedRow && screens.includes(games[0])) {
        visiting = games.shift();
        press('Return', 1500);
      } else if (selected === wantedRow) {
        chosen = games.length > 0;
        scored = false;
        if (holdKeys && chosen) await holdThen('Return', 1000, 1500);
        else press('Return', 1500);
      } else if (selected >= 0) {
        press(selected < wantedRow ? 's' : 'w', 300);
      }
    }
  }
  // The game has left: its trace stops and its window is gone.
  if (games.length === 0 && frame && frame.text.includes('Thanks for playing')) {
    await sleep(1500);
    key('space');
    break;
  }
  await sleep(10);
}
if (Date.now() >= deadline) {
  console.error(`pilot: out of time with ${games.join(',') || 'no games'} still to play (last: ${frame && frame.text})`);
  process.exit(1);
}
console.log(`pilot: played through ${frames} pictures`);
