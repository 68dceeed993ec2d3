// The desktop program (build/vornex) on its own X display: Xvfb with no window manager, so the
// window has no frame and its area is the page's. Screen grabs with ffmpeg, windows read with
// xwininfo, milestones read from the program's trace file.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { FakeServices, buildDir } = require('./harness');

const program = path.join(buildDir, 'vornex');
const TITLE = 'VORNEX TV & ZAVORI';
const missing = !fs.existsSync(program) || !fs.existsSync('/usr/bin/Xvfb') ? 'needs build/vornex and Xvfb' : false;

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Calls `check` until it gives something other than undefined, false or null, or the time is up.
async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(200);
  }
}

class Display {
  constructor(server, name, width, height) {
    Object.assign(this, { server, name, width, height });
  }

  // Xvfb picks a free display number itself and writes it to the given descriptor.
  static start(width, height) {
    return new Promise((resolve, reject) => {
      const server = spawn('/usr/bin/Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      });
      let number = '';
      server.stdio[3].on('data', (chunk) => {
        number += chunk;
        if (!number.includes('\n')) return;
        resolve(new Display(server, `:${number.trim()}`, width, height));
      });
      server.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
    });
  }

  stop() {
    this.server.kill('SIGTERM');
  }

  run(command, args, options = {}) {
    const result = spawnSync(command, args, { env: { ...process.env, DISPLAY: this.name }, ...options });
    if (result.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${String(result.stderr || result.error)}`);
    return result.stdout;
  }

  // The screen as RGB bytes, three per pixel, row after row.
  grab() {
    const pixels = this.run(
      'ffmpeg',
      ['-loglevel', 'error', '-f', 'x11grab', '-video_size', `${this.width}x${this.height}`, '-i', this.name,
        '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'],
      { maxBuffer: this.width * this.height * 3 + 1024 },
    );
    if (pixels.length !== this.width * this.height * 3) throw new Error(`short screen grab: ${pixels.length} bytes`);
    return pixels;
  }

  savePNG(pixels, file) {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    this.run(
      'ffmpeg',
      ['-loglevel', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-video_size', `${this.width}x${this.height}`,
        '-i', 'pipe:0', file],
      { input: pixels },
    );
  }

  // Software rendering paints late under load: grabs until two pictures in a row are the same and
  // `painted({ window, pixels })` says the page is on screen; saves the last one.
  async grabSettled(file, painted) {
    let previous = null;
    let shot = null;
    for (let attempt = 0; attempt < 30; attempt += 1) {
      await sleep(1000);
      shot = { window: this.windowBox(), pixels: this.grab() };
      if (previous && shot.pixels.equals(previous) && painted(shot)) break;
      previous = shot.pixels;
    }
    this.savePNG(shot.pixels, file);
    return shot;
  }

  // One X window (the main window when no id is given): where it is on the screen, its size and
  // whether it shows, i.e. it and its parents are mapped.
  windowInfo(id) {
    if (id === undefined) return this.mainWindow();
    const text = String(this.run('xwininfo', ['-id', String(id)]));
    const value = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)[1]);
    return {
      id: Number(/Window id: (0x[0-9a-f]+)/.exec(text)[1]),
      x: value('Absolute upper-left X'),
      y: value('Absolute upper-left Y'),
      width: value('Width'),
      height: value('Height'),
      viewable: /Map State: IsViewable/.test(text),
    };
  }

  // GTK names the hidden leader of the program's windows after the application, which is the
  // window's title too: the main window is the largest of that name.
  mainWindow() {
    const ids = String(this.run('xdotool', ['search', '--name', `^${TITLE}$`])).split('\n').filter(Boolean);
    return ids.map((id) => this.windowInfo(Number(id))).reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
  }

  windowBox() {
    const { x, y, width, height } = this.windowInfo();
    return { x, y, width, height };
  }

  xdotool(...args) {
    return String(this.run('xdotool', args.map(String)));
  }
}

// The milestones written so far, one per line.
function traceLines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

function waitForTrace(file, line, timeoutMs) {
  return until(() => traceLines(file).includes(line), timeoutMs, `"${line}" in ${file}`);
}

// Runs the desktop program on the folders of `home` until `body(trace)` is done; `trace` is the
// file of its milestones, and the page has loaded when `body` starts.
async function withDesktop(display, { home, configDir, panelURL }, body) {
  const trace = path.join(home, 'trace.txt');
  const runtime = path.join(home, 'runtime');
  fs.rmSync(trace, { force: true });  // the milestones of an earlier run are not this one's
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  const child = spawn(program, [], {
    env: {
      ...process.env,
      DISPLAY: display.name,
      WAYLAND_DISPLAY: '',
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_RUNTIME_DIR: runtime,
      VORNEX_CONFIG_DIR: configDir,
      VORNEX_PANEL_URL: panelURL,
      VORNEX_TRACE: trace,
    },
    stdio: 'ignore',
  });
  try {
    await waitForTrace(trace, 'loaded', 90000);
    await body(trace);
  } finally {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const force = setTimeout(() => child.kill('SIGKILL'), 20000);
      await ended;
      clearTimeout(force);
    }
  }
}

// The fake services of `scenarioFile` and a display of `width`×`height` for one test file, started
// before its tests and stopped after them; nothing starts when the program or Xvfb is missing.
function desktopSuite(scenarioFile, width, height) {
  const { before, after } = require('node:test');
  const shared = { fake: null, display: null };
  before(async () => {
    if (missing) return;
    shared.fake = await FakeServices.start(scenarioFile);
    shared.display = await Display.start(width, height);
  });
  after(async () => {
    if (shared.display) shared.display.stop();
    if (shared.fake) await shared.fake.stop();
  });
  return shared;
}

module.exports = { Display, desktopSuite, missing, traceLines, until, withDesktop };
