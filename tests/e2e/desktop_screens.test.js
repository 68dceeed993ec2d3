// The desktop program on its own X display (Xvfb): the sign-in screen and, after a sign-in made
// through the headless program on the same folders, the shell it reopens. What the window shows is
// checked where a known element sits: the same page laid out by Chromium at the window's size gives
// the element's box, and the window's pixels there must have the element's colour.
'use strict';

const { test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Player, launchBrowser, openPage, tempFolder, buildDir } = require('./harness');
const { desktopSuite, missing: skip, withDesktop } = require('./desktop');

const WIDTH = 1280;
const HEIGHT = 800;
const artifacts = path.join(buildDir, 'test-artifacts');

// The page's gold (buttons, the active menu entry), between --gold and --gold-bright.
function isGold([r, g, b]) {
  return r >= 200 && g >= 150 && g <= 225 && b >= 40 && b <= 140 && r - b >= 100;
}

// A grey of a GTK theme: red, green and blue about equal, neither black nor white.
function isGrey([r, g, b]) {
  return Math.max(r, g, b) - Math.min(r, g, b) <= 12 && r > 24 && r < 232;
}

// Share of the pixels inside `box` (page coordinates, shrunk by a margin that absorbs the small
// differences between two engines' text metrics) that `colour` accepts; gold unless told.
function colourShare(shot, box, colour = isGold) {
  const margin = 6;
  let matching = 0;
  let total = 0;
  for (let y = Math.ceil(box.y + margin); y < box.y + box.height - margin; y += 2) {
    for (let x = Math.ceil(box.x + margin); x < box.x + box.width - margin; x += 2) {
      const at = ((shot.window.y + y) * WIDTH + shot.window.x + x) * 3;
      if (colour(shot.pixels.subarray(at, at + 3))) matching += 1;
      total += 1;
    }
  }
  return total === 0 ? 0 : matching / total;
}

const desktop = desktopSuite(path.join(__dirname, 'scenario.json'), WIDTH, HEIGHT);
before(() => fs.mkdirSync(artifacts, { recursive: true }));

test('the desktop window shows the sign-in screen, then the shell of the saved account', { skip }, async () => {
  const home = tempFolder('vornex-e2e-desktop-');
  const configDir = path.join(home, 'config');
  const signInShot = path.join(artifacts, 'desktop-sign-in.png');
  const shellShot = path.join(artifacts, 'desktop-shell.png');
  const box = (shot) => ({ x: 0, y: 0, width: shot.window.width, height: shot.window.height });
  const painted = (shot) => colourShare(shot, box(shot)) > 0.005;  // the sign-in screen's gold title and button

  try {
    let signIn;
    const folders = { home, configDir, panelURL: desktop.fake.panelURL };
    await withDesktop(desktop.display, folders, async () => {
      signIn = await desktop.display.grabSettled(signInShot, painted);
    });

    // The same page at the window's size, from the headless program on the same folders (so that
    // it writes a vault the desktop program can open): where the elements are, then the sign-in.
    const headless = await Player.start({ panelURL: desktop.fake.panelURL, configDir, home });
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
    await withDesktop(desktop.display, folders, async () => {
      shell = await desktop.display.grabSettled(shellShot, (shot) => colourShare(shot, activeBox) > 0.5);
    });
    assert.ok(colourShare(signIn, connectBox) > 0.5, `no gold "Se connecter" button at ${JSON.stringify(connectBox)}`);
    assert.ok(colourShare(shell, activeBox) > 0.5, `no gold menu entry at ${JSON.stringify(activeBox)}`);
    assert.ok(colourShare(shell, connectBox) < 0.2, 'the shell still shows the sign-in button');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

// WebKitGTK opens a drop-down list as a GTK window of its own, which the page's CSS cannot reach.
test('a drop-down list opened in the desktop window has the page’s colours, not the GTK theme’s', { skip }, async () => {
  const home = tempFolder('vornex-e2e-desktop-list-');
  const configDir = path.join(home, 'config');
  const shotFile = path.join(artifacts, 'desktop-drop-down.png');
  try {
    await withDesktop(desktop.display, { home, configDir, panelURL: desktop.fake.panelURL }, async () => {
      const window = desktop.display.windowBox();
      // Where the range list is, from the same page laid out by Chromium at the window's size.
      const headless = await Player.start({ panelURL: desktop.fake.panelURL, configDir: path.join(home, 'measure') });
      const browser = await launchBrowser();
      let select;
      let entries;
      try {
        const page = await openPage(browser, headless.launch, { width: window.width, height: window.height });
        await page.locator('#server option', { hasText: 'VORNEX Or' }).waitFor({ state: 'attached' });
        select = await page.locator('#server').boundingBox();
        entries = await page.locator('#server option').count();
      } finally {
        await browser.close();
        await headless.stop();
      }
      const whole = { x: 0, y: 0, width: window.width, height: window.height };
      await desktop.display.grabSettled(path.join(artifacts, 'desktop-drop-down-closed.png'), (shot) => colourShare(shot, whole) > 0.005);
      const centre = { x: Math.round(window.x + select.x + select.width / 2), y: Math.round(window.y + select.y + select.height / 2) };
      desktop.display.xdotool('mousemove', centre.x, centre.y, 'click', 1);
      // The list opens under the field, at least 23 pixels a range, the chosen one (the first)
      // highlighted.
      const top = select.y + select.height;
      const list = { x: select.x, y: top, width: select.width, height: 23 * entries };
      const chosen = { x: select.x, y: top, width: select.width, height: 22 };
      const shot = await desktop.display.grabSettled(shotFile, (grab) => colourShare(grab, chosen) > 0.3 || colourShare(grab, list, isGrey) > 0.3);
      const grey = colourShare(shot, list, isGrey);
      assert.ok(grey < 0.1, `${Math.round(grey * 100)} % of the open list is the theme's grey (${shotFile})`);
      assert.ok(colourShare(shot, chosen) > 0.3, `the chosen entry is not gold (${shotFile})`);
    });
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
