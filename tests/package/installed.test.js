// The programs the package installed, started from /usr/bin: VORNEX_BUILD_DIR names a folder where
// they stand beside the fake services of the build (tests/package/install_test.sh makes it).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeServices, Player, launchBrowser, openPage, rangeNames, tempFolder, buildDir } = require('../e2e/harness');
const { Display, until, withDesktop } = require('../e2e/desktop');

const WIDTH = 1280;
const HEIGHT = 800;

let fake;

before(async () => {
  for (const program of ['vornex', 'vornex-headless']) {
    assert.equal(fs.realpathSync(path.join(buildDir, program)), `/usr/bin/${program}`, `${program} is not the installed one`);
  }
  fake = await FakeServices.start(path.join(__dirname, '../e2e/scenario.json'));
});

after(async () => {
  if (fake) await fake.stop();
});

test('the installed vornex-headless prints its one-use address and serves the sign-in screen with the panel\'s ranges', async () => {
  const home = tempFolder('vornex-package-');
  const player = await Player.start({ panelURL: fake.panelURL, outsideURL: fake.base, configDir: path.join(home, 'config'), home });
  const browser = await launchBrowser();
  try {
    assert.match(player.launch, /^http:\/\/127\.0\.0\.1:\d+\//);
    const page = await openPage(browser, player.launch);
    assert.deepEqual(await rangeNames(page), ['Choisissez votre gamme', 'VORNEX Or', 'VORNEX Argent']);
    assert.equal(await page.isVisible('#login'), true);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    await player.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

// The page's own processes may still write their caches for some seconds after the program ended
// (a first run builds its shader cache then): the whole folder is removed again until it goes.
// Node's own retries start over only the step that failed, not the folder's new content.
function removeWhenLeft(folder) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      fs.rmSync(folder, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= 50) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 200);
    }
  }
}

test('the installed vornex shows its window on an X display', async () => {
  const home = tempFolder('vornex-package-desktop-');
  const display = await Display.start(WIDTH, HEIGHT);
  try {
    await withDesktop(display, { home, configDir: path.join(home, 'config'), panelURL: fake.panelURL }, async () => {
      const window = await until(() => {
        const info = display.windowInfo();
        return info.viewable && info.width > 0 && info.height > 0 && info;
      }, 30000, 'a viewable window');
      // The page is painted: the window's pixels are not all the same colour.
      await until(() => {
        const pixels = display.grab();
        const first = (window.y * WIDTH + window.x) * 3;
        for (let y = window.y; y < Math.min(window.y + window.height, HEIGHT); y += 4) {
          for (let x = window.x; x < Math.min(window.x + window.width, WIDTH); x += 4) {
            const at = (y * WIDTH + x) * 3;
            if (pixels.compare(pixels, first, first + 3, at, at + 3) !== 0) return true;
          }
        }
        return false;
      }, 60000, 'the page painted in the window');
    });
  } finally {
    display.stop();
    removeWhenLeft(home);
  }
});
