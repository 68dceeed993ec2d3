// The films hero in the desktop window (WebKitGTK), read from the screen's pixels: its text lines
// must stand out from the artwork behind them, which Chromium and WebKitGTK may darken differently.
// Where the lines are comes from the same page laid out by Chromium at the window's size.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Player, launchBrowser, openPage, signIn, tempFolder, buildDir } = require('./harness');
const { desktopSuite, missing: skip, until, withDesktop } = require('./desktop');

const SCREEN = { width: 1280, height: 720 };
const shots = path.join(buildDir, 'test-artifacts', 'ui-screens');
// The contrast that large text needs to be read (WCAG's level AA for large text).
const READABLE = 3;

const desktop = desktopSuite(path.join(__dirname, 'scenario.json'), SCREEN.width, SCREEN.height);

// Relative luminance of an sRGB colour, as the contrast formula wants it.
function luminance([r, g, b]) {
  const linear = (value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// Contrast of a text line: its background is what most of its box shows, its text the pixels that
// differ most from that background.
function lineContrast(pixels, window, box) {
  const values = [];
  for (let y = Math.round(box.y); y < box.y + box.height; y += 1) {
    for (let x = Math.round(box.x); x < box.x + box.width; x += 1) {
      const at = ((window.y + y) * SCREEN.width + window.x + x) * 3;
      values.push(luminance(pixels.subarray(at, at + 3)));
    }
  }
  const sorted = [...values].sort((a, b) => a - b);
  const background = sorted[Math.floor(sorted.length / 2)];
  const distance = (value) => Math.abs(value - background);
  const farthest = [...values].sort((a, b) => distance(b) - distance(a)).slice(0, Math.max(1, Math.floor(values.length / 25)));
  const text = farthest.reduce((sum, value) => sum + value, 0) / farthest.length;
  return (Math.max(text, background) + 0.05) / (Math.min(text, background) + 0.05);
}

// The films page in Chromium at the window's size: where "Films" is in the menu and where the
// hero's lines are once the first film fills it.
async function measure(home, configDir, viewport) {
  const headless = await Player.start({ panelURL: desktop.fake.panelURL, configDir, home });
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, headless.launch, viewport);
    await signIn(page, 'VORNEX Or', 'demo', 'demo');
    await page.locator('#shell').waitFor({ state: 'visible' });
    const films = await page.locator('#nav [data-page="movie"]').boundingBox();
    await page.click('#nav [data-page="movie"]');
    await page.locator('#heroCast:not(:empty)').waitFor();
    const lines = {};
    for (const id of ['heroTitle', 'heroMeta', 'heroCast', 'heroPlot']) {
      lines[id] = await page.locator(`#${id}`).evaluate((element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        const { x, y, width, height } = range.getClientRects()[0];
        return { x, y, width, height };
      });
    }
    return { films, lines };
  } finally {
    await browser.close();
    await headless.stop();
  }
}

test('the films hero’s lines stand out from its artwork in the desktop window', { skip }, async () => {
  const home = tempFolder('vornex-e2e-hero-');
  const configDir = path.join(home, 'config');
  try {
    // The window starts 40×70 inside the screen (no window manager, so no frame).
    const window = { width: SCREEN.width - 40, height: SCREEN.height - 70 };
    const { films, lines } = await measure(home, configDir, window);
    await withDesktop(desktop.display, { home, configDir, panelURL: desktop.fake.panelURL }, async () => {
      const box = desktop.display.windowBox();
      desktop.display.xdotool('mousemove', Math.round(box.x + films.x + films.width / 2), Math.round(box.y + films.y + films.height / 2));
      desktop.display.xdotool('click', 1);
      // The artwork arrives after the text: settled once two grabs a second apart agree and the
      // film's title is drawn.
      const titled = (shot) => lineContrast(shot.pixels, shot.window, lines.heroTitle) > 1.5;
      const shot = await desktop.display.grabSettled(path.join(shots, 'desktop-films-hero.png'), titled);
      const contrasts = Object.fromEntries(
        Object.entries(lines).map(([id, line]) => [id, Number(lineContrast(shot.pixels, shot.window, line).toFixed(2))]),
      );
      for (const [id, contrast] of Object.entries(contrasts)) {
        assert.ok(contrast >= READABLE, `${id} reads at ${contrast}:1 on its backdrop (${JSON.stringify(contrasts)})`);
      }
    });
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
