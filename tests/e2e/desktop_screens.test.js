// The desktop program on its own X display (Xvfb): the sign-in screen and, after a sign-in made
// through the headless program on the same folders, the shell it reopens. What the window shows is
// checked where a known element sits: the same page laid out by Chromium at the window's size gives
// the element's box, and the window's pixels there must have the element's colour.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { FakeServices, Player, launchBrowser, openPage, tempFolder, buildDir } = require('./harness');
const { Display, missing: skip, withDesktop } = require('./desktop');

const WIDTH = 1280;
const HEIGHT = 800;
const artifacts = path.join(buildDir, 'test-artifacts');

let fake;
let display;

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

before(async () => {
  if (skip) return;
  fake = await FakeServices.start(path.join(__dirname, 'scenario.json'));
  display = await Display.start(WIDTH, HEIGHT);
  fs.mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  if (display) display.stop();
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
    const folders = { home, configDir, panelURL: fake.panelURL };
    await withDesktop(display, folders, async () => {
      signIn = await display.grabSettled(signInShot, painted);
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
    await withDesktop(display, folders, async () => {
      shell = await display.grabSettled(shellShot, (shot) => goldShare(shot, activeBox) > 0.5);
    });
    assert.ok(goldShare(signIn, connectBox) > 0.5, `no gold "Se connecter" button at ${JSON.stringify(connectBox)}`);
    assert.ok(goldShare(shell, activeBox) > 0.5, `no gold menu entry at ${JSON.stringify(activeBox)}`);
    assert.ok(goldShare(shell, connectBox) < 0.2, 'the shell still shows the sign-in button');
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
