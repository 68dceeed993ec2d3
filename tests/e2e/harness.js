// Starts what one browser test needs: the fake outside services, vornex-headless pointed at them
// with its own configuration folder, and Debian's Chromium driven by playwright-core.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const zlib = require('node:zlib');
const { chromium } = require('playwright-core');

const root = path.resolve(__dirname, '../..');
const buildDir = path.resolve(root, process.env.VORNEX_BUILD_DIR || 'build');
const chromiumPath = process.env.VORNEX_CHROMIUM || '/usr/bin/chromium';
const START_TIMEOUT_MS = 60000;

function binary(name) {
  const file = path.join(buildDir, name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build the ${name} target first`);
  return file;
}

function tempFolder(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// Spawns a program and resolves with the rest of its first line that starts with `marker`.
function startProcess(file, args, env, marker) {
  const child = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => {
    errors = (errors + chunk).slice(-4000);
  });
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path.basename(file)} did not start: ${errors}`)), START_TIMEOUT_MS);
    const lines = readline.createInterface({ input: child.stdout });
    lines.on('line', (line) => {
      if (!line.startsWith(`${marker} `)) return;
      clearTimeout(timer);
      resolve(line.slice(marker.length + 1).trim());
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${path.basename(file)} ended with ${code}: ${errors}`));
    });
  });
  return { child, ready };
}

function stopProcess(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 10000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

// A loopback port that nothing listens on: taken from the system, then released.
function closedPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

class FakeServices {
  static async start(scenarioFile) {
    const fake = new FakeServices();
    const media = path.join(buildDir, 'fake-media');
    const started = startProcess(
      binary('vornex-fake-services'),
      ['--scenario', scenarioFile, '--port', '0', '--media-dir', media],
      process.env,
      'READY',
    );
    fake.child = started.child;
    fake.base = await started.ready;
    return fake;
  }

  get panelURL() {
    return `${this.base}/VORNEX/VORNEX-TV-RORIDU/index.php`;
  }

  // GET /_control/<command>: the fake's reports (requests, presence, …).
  async report(command) {
    const response = await fetch(`${this.base}/_control/${command}`);
    if (!response.ok) throw new Error(`control ${command}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  async control(command, body = {}) {
    const response = await fetch(`${this.base}/_control/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`control ${command}: ${response.status} ${await response.text()}`);
    return response.json();
  }

  stop() {
    return stopProcess(this.child);
  }
}

// One run of vornex-headless on a configuration folder that may outlive it (restarts).
class Player {
  // `home` shares the data folder (and so the vault's key) with another program; it is kept. `env`
  // adds to the player's environment. `outsideURL` is the fake's base, which also answers the outside
  // services (IP echo, directory, speed test).
  static async start({ panelURL, outsideURL, configDir, home, env: extra = {} }) {
    const player = new Player();
    player.configDir = configDir;
    player.ownHome = !home;
    home = home || tempFolder('vornex-e2e-home-');
    player.home = home;
    const env = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_RUNTIME_DIR: '',
      VORNEX_CONFIG_DIR: configDir,
      VORNEX_PANEL_URL: panelURL,
      ...(outsideURL && {
        VORNEX_IP_ECHO_URL: `${outsideURL}/ip-echo`,
        VORNEX_DIRECTORY_URL: outsideURL,
        VORNEX_SPEEDTEST_URL: outsideURL,
      }),
      ...extra,
    };
    const started = startProcess(binary('vornex-headless'), [], env, 'LAUNCH');
    player.child = started.child;
    player.launch = await started.ready;
    return player;
  }

  async stop() {
    await stopProcess(this.child);
    if (this.ownHome) fs.rmSync(this.home, { recursive: true, force: true });
  }
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Launch addresses already opened: the player accepts each one once.
const openedLaunches = new Set();

// A page on the launch address; it records whether the sign-in screen was ever shown. A player's
// launch address opens one page: further pages of that player belong in the same browser context.
async function openPage(browser, launchURL, viewport = { width: 1280, height: 800 }) {
  if (openedLaunches.has(launchURL)) {
    throw new Error('the launch address is single-use: open further pages with page.context().newPage()');
  }
  openedLaunches.add(launchURL);
  const context = await browser.newContext({ viewport, locale: 'fr-FR', timezoneId: 'Europe/Paris' });
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.__loginShown = false;
    document.addEventListener('DOMContentLoaded', () => {
      const login = document.getElementById('login');
      const note = () => {
        if (!login.hidden) window.__loginShown = true;
      };
      note();
      new MutationObserver(note).observe(login, { attributes: true, attributeFilter: ['hidden'] });
    });
  });
  watchProblems(page);
  await page.goto(launchURL);
  return page;
}

// Console errors, uncaught exceptions and failed requests of the page, as lines of text. Requests the
// page gave up on itself (a newer one replaced them) are not failures.
function watchProblems(page) {
  const seen = [];
  page.on('console', (message) => {
    if (message.type() === 'error') seen.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => seen.push(`exception: ${error.message}`));
  page.on('requestfailed', (request) => {
    const reason = request.failure()?.errorText || '';
    if (reason !== 'net::ERR_ABORTED') seen.push(`request failed: ${request.url()} ${reason}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) seen.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.problems = seen;
}

// The range list once the page filled it (or gave up), as its entries' texts.
async function rangeNames(page) {
  await page.waitForFunction(() => document.querySelector('#server option')?.textContent !== 'Chargement des gammes…');
  return page.$$eval('#server option', (options) => options.map((option) => option.textContent));
}

// Fills and sends the sign-in form once the range is listed; does not wait for the outcome.
async function signIn(page, range, username, password) {
  await page.locator('#server option', { hasText: range }).waitFor({ state: 'attached' });
  await page.selectOption('#server', { label: range });
  await page.fill('#username', username);
  await page.fill('#password', password);
  await page.click('#connect');
}

// The fake services, a browser and the players of one test file, all stopped after its last test.
function suite(scenarioFile) {
  const { before, after } = require('node:test');
  const running = [];
  const folders = [];
  const shared = {
    fake: null,
    browser: null,
    folder(prefix) {
      const folder = tempFolder(prefix);
      folders.push(folder);
      return folder;
    },
    async startPlayer(options = {}) {
      const player = await Player.start({
        panelURL: options.panelURL || shared.fake.panelURL,
        outsideURL: shared.fake.base,
        configDir: options.configDir || shared.folder('vornex-e2e-config-'),
        home: options.home,
        env: options.env,
      });
      running.push(player);
      return player;
    },
    // A fresh player and a page signed in to `username` (its password is the same word).
    async signedIn(username = 'demo', viewport = undefined) {
      const player = await shared.startPlayer();
      const page = await openPage(shared.browser, player.launch, viewport);
      await signIn(page, 'VORNEX Or', username, username);
      await page.locator('#shell').waitFor({ state: 'visible' });
      return { player, page };
    },
  };
  before(async () => {
    shared.fake = await FakeServices.start(scenarioFile);
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await Promise.all(running.map((player) => player.stop()));
    if (shared.browser) await shared.browser.close();
    if (shared.fake) await shared.fake.stop();
    for (const folder of folders) fs.rmSync(folder, { recursive: true, force: true });
  });
  return shared;
}

// Screenshots that people look at, under build/test-artifacts/ui-screens/<name>-<width>x<height>.png.
const SCREEN_SIZES = [
  { width: 1024, height: 600 },
  { width: 1280, height: 720 },
  { width: 1920, height: 1080 },
];

async function screenshots(page, name, prepare = async () => {}) {
  const folder = path.join(buildDir, 'test-artifacts', 'ui-screens');
  fs.mkdirSync(folder, { recursive: true });
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await prepare(size);
    await page.screenshot({ path: path.join(folder, `${name}-${size.width}x${size.height}.png`) });
  }
}

// Opens the details dialog of a poster or a result tile and presses one of its actions.
async function fromDetails(page, opener, action) {
  await opener.click();
  await page.click(`#modal .dialog-actions button:text-is("${action}")`);
}

// The methods the page sends to the core from now on, in order.
function recordCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/rpc')) calls.push(JSON.parse(request.postData()).method);
  });
  return calls;
}

// The colour the screen shows at one point, as [red, green, blue]: what is drawn on top there.
async function pixel(page, x, y) {
  const png = await page.screenshot({ clip: { x: Math.round(x), y: Math.round(y), width: 1, height: 1 } });
  const data = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    if (type === 'IDAT') data.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  // One pixel in one row: whatever the row's filter, its bytes are the colour itself.
  const row = zlib.inflateSync(Buffer.concat(data));
  return [row[1], row[2], row[3]];
}

// Calls an exported function of one of the page's modules inside the page, with JSON arguments;
// the page's own instance of the module answers, with its state.
function callModule(page, file, name, ...args) {
  return page.evaluate(async ([url, member, values]) => (await import(url))[member](...values), [file, name, args]);
}

module.exports = {
  fromDetails,
  callModule,
  recordCalls,
  pixel,
  rangeNames,
  screenshots,
  signIn,
  suite,
  SCREEN_SIZES,
  FakeServices, Player, launchBrowser, openPage, closedPort, tempFolder, root, buildDir };
