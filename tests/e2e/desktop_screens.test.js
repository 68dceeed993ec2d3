// The desktop program on its own X display (Xvfb): screenshots of the sign-in screen and, after a
// sign-in made through the headless program on the same folders, of the shell it reopens.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FakeServices, Player, launchBrowser, openPage, tempFolder, buildDir } = require('./harness');

const WIDTH = 1280;
const HEIGHT = 800;
const PAINTED_BYTES = 40000;  // a window showing only the background compresses below this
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

function grab(file) {
  const result = spawnSync(
    'ffmpeg',
    ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', `${WIDTH}x${HEIGHT}`, '-i', display, '-frames:v', '1', file],
    { env: { ...process.env, DISPLAY: display } },
  );
  assert.equal(result.status, 0, String(result.stderr));
}

// Software rendering paints late under load: grab until two pictures in a row are the same and
// more than a background.
async function grabSettled(file) {
  let previous = null;
  for (let attempt = 0; attempt < 30; attempt += 1) {
    await sleep(1000);
    grab(file);
    const bytes = fs.readFileSync(file);
    if (bytes.length > PAINTED_BYTES && previous && bytes.equals(previous)) return;
    previous = bytes;
  }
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

  try {
    await withDesktop(home, configDir, async () => {
      await sleep(2000);  // the ranges arrive
      await grabSettled(signInShot);
    });

    // Same data folder as the desktop program, so the headless one writes a vault it can open.
    const headless = await Player.start({ panelURL: fake.panelURL, configDir, home });
    const browser = await launchBrowser();
    try {
      const page = await openPage(browser, headless.launch);
      await page.locator('#server option', { hasText: 'VORNEX Or' }).waitFor({ state: 'attached' });
      await page.selectOption('#server', { label: 'VORNEX Or' });
      await page.fill('#username', 'demo');
      await page.fill('#password', 'demo');
      await page.click('#connect');
      await page.locator('#shell').waitFor({ state: 'visible' });
    } finally {
      await browser.close();
      await headless.stop();
    }

    await withDesktop(home, configDir, async () => {
      await grabSettled(shellShot);
    });
    assert.ok(fs.statSync(signInShot).size > PAINTED_BYTES, 'the sign-in window looks empty');
    assert.ok(fs.statSync(shellShot).size > PAINTED_BYTES, 'the shell window looks empty');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
