// The desktop program on its own X display (Xvfb): the sign-in screen and, after a sign-in made
// through the headless program on the same folders, the shell it reopens. What the window shows is
// checked where a known element sits: the same page laid out by Chromium at the window's size gives
// the element's box, and the window's pixels there must have the element's colour.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FakeServices, Player, launchBrowser, openPage, tempFolder, buildDir } = require('./harness');

const WIDTH = 1280;
const HEIGHT = 800;
const artifacts = path.join(buildDir, 'test-artifacts');
const program = path.join(buildDir, 'vornex');
const skip = !fs.existsSync(program) || !fs.existsSync('/usr/bin/Xvfb') ? 'needs build/vornex and Xvfb' : false;

let fake;
let xvfb;
let display;

// Xvfb picks a free display number itself and writes it to the given descriptor.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const server = spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-screen', '0', `${WIDTH}x${HEIGHT}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    let number = '';
    server.stdio[3].on('data', (chunk) => {
      number += chunk;
      if (number.includes('\n')) resolve({ server, display: `:${number.trim()}` });
    });
    server.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

// The screen as RGB bytes, three per pixel, row after row.
function grabScreen() {
  const result = spawnSync(
    'ffmpeg',
    ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${WIDTH}x${HEIGHT}`, '-i', display, '-frames:v', '1',
      '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
    { env: { ...process.env, DISPLAY: display }, maxBuffer: WIDTH * HEIGHT * 3 + 1024 },
  );
  assert.equal(result.status, 0, String(result.stderr));
  assert.equal(result.stdout.length, WIDTH * HEIGHT * 3);
  return result.stdout;
}

function savePNG(pixels, file) {
  const result = spawnSync(
    'ffmpeg',
    ['-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-video_size', `${WIDTH}x${HEIGHT}`,
      '-i', 'pipe:0', file],
    { input: pixels },
  );
  assert.equal(result.status, 0, String(result.stderr));
}

// Where the window is on the screen and the size of its page (no window manager: no frame).
function windowBox() {
  const result = spawnSync('xwininfo', ['-name', 'VORNEX TV & ZAVORI'], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  assert.equal(result.status, 0, String(result.stderr));
  const value = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(result.stdout)[1]);
  return {
    x: value('Absolute upper-left X'),
    y: value('Absolute upper-left Y'),
    width: value('Width'),
    height: value('Height'),
  };
}

// The page's gold (buttons, the active menu entry), between --gold and --gold-bright.
function isGold([r, g, b]) {
  return r >= 200 && g >= 150 && g <= 225 && b >= 40 && b <= 140 && r - b >= 100;
}

// Share of the pixels inside `box` (page coordinates, shrunk by a margin that absorbs the small
// differences between two engines' text metrics) that are gold.
function goldShare(shot, box) {
  const margin = 6;
  let gold = 0;
  let total = 0;
  for (let y = Math.ceil(box.y + margin); y < box.y + box.height - margin; y += 2) {
    for (let x = Math.ceil(box.x + margin); x < box.x + box.width - margin; x += 2) {
      const at = ((shot.window.y + y) * WIDTH + shot.window.x + x) * 3;
      if (isGold(shot.pixels.subarray(at, at + 3))) gold += 1;
      total += 1;
    }
  }
  return total === 0 ? 0 : gold / total;
}

// Software rendering paints late under load: grab until two pictures in a row are the same and
// `painted` says the page is on screen.
async function grabSettled(file, painted) {
  let previous = null;
  let shot = null;
  for (let attempt = 0; attempt < 30; attempt += 1) {
    await sleep(1000);
    shot = { window: windowBox(), pixels: grabScreen() };
    if (previous && shot.pixels.equals(previous) && painted(shot)) break;
    previous = shot.pixels;
  }
  savePNG(shot.pixels, file);
  return shot;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function waitForTrace(file, line, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (fs.existsSync(file) && fs.readFileSync(file, 'utf8').split('\n').includes(line)) return;
    await sleep(200);
  }
  throw new Error(`no "${line}" in ${file}`);
}

// Runs the desktop program on the folders of `home` until `shoot` has taken its pictures.
async function withDesktop(home, configDir, shoot) {
  const trace = path.join(home, 'trace.txt');
  const runtime = path.join(home, 'runtime');
  fs.rmSync(trace, { force: true });  // the milestones of an earlier run are not this one's
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const child = spawn(program, [], {
    env: {
      ...process.env,
      DISPLAY: display,
      WAYLAND_DISPLAY: '',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: runtime,
      VORNEX_CONFIG_DIR: configDir,
      VORNEX_PANEL_URL: fake.panelURL,
      VORNEX_TRACE: trace,
    },
    stdio: 'ignore',
  });
  try {
    await waitForTrace(trace, 'loaded', 90000);
    await shoot();
  } finally {
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    const force = setTimeout(() => child.kill('SIGKILL'), 20000);
    await ended;
    clearTimeout(force);
  }
}

before(async () => {
  if (skip) return;
  fake = await FakeServices.start(path.join(__dirname, 'scenario.json'));
  ({ server: xvfb, display } = await startXvfb());
  fs.mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  if (xvfb) xvfb.kill('SIGTERM');
  if (fake) await fake.stop();
});

test('the desktop window shows the sign-in screen, then the shell of the saved account', { skip }, async () => {
  const home = tempFolder('vornex-e2e-desktop-');
  const configDir = path.join(home, 'config');
  const signInShot = path.join(artifacts, 'desktop-sign-in.png');
  const shellShot = path.join(artifacts, 'desktop-shell.png');
  const box = (shot) => ({ x: 0, y: 0, width: shot.window.width, height: shot.window.height });
  const painted = (shot) => goldShare(shot, box(shot)) > 0.005;  // the sign-in screen's gold title and button

  try {
    let signIn;
    await withDesktop(home, configDir, async () => {
      signIn = await grabSettled(signInShot, painted);
    });

    // The same page at the window's size, from the headless program on the same folders (so that
    // it writes a vault the desktop program can open): where the elements are, then the sign-in.
    const headless = await Player.start({ panelURL: fake.panelURL, configDir, home });
    const browser = await launchBrowser();
    let connectBox;
    let activeBox;
    try {
      const viewport = { width: signIn.window.width, height: signIn.window.height };
      const page = await openPage(browser, headless.launch, viewport);
      await page.locator('#server option', { hasText: 'VORNEX Or' }).waitFor({ state: 'attached' });
      connectBox = await page.locator('#connect').boundingBox();
      await page.selectOption('#server', { label: 'VORNEX Or' });
      await page.fill('#username', 'demo');
      await page.fill('#password', 'demo');
      await page.click('#connect');
      await page.locator('#shell').waitFor({ state: 'visible' });
      activeBox = await page.locator('#nav button.active').boundingBox();
    } finally {
      await browser.close();
      await headless.stop();
    }

    let shell;
    await withDesktop(home, configDir, async () => {
      shell = await grabSettled(shellShot, (shot) => goldShare(shot, activeBox) > 0.5);
    });
    assert.ok(goldShare(signIn, connectBox) > 0.5, `no gold "Se connecter" button at ${JSON.stringify(connectBox)}`);
    assert.ok(goldShare(shell, activeBox) > 0.5, `no gold menu entry at ${JSON.stringify(activeBox)}`);
    assert.ok(goldShare(shell, connectBox) < 0.2, 'the shell still shows the sign-in button');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
