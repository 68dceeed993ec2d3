// The native video surface of the desktop program follows the page's video host: the window is
// driven with real input (xdotool) on its own X display, the page's requests are read from the
// program's trace ("layout x y width height scale visible|hidden full|window"), and the surface's
// own X11 window (its id traced as "surface <id>") must sit exactly there, or be unmapped.
// Where the host element is in the page comes from the same page laid out by Chromium at the
// window's size, so the chain page element → player.layout → X11 window is checked whole.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Player, launchBrowser, openPage, signIn, tempFolder, buildDir } = require('./harness');
const { desktopSuite, missing: skip, traceLines, until, withDesktop } = require('./desktop');

const SCREEN = { width: 1280, height: 800 };
const SMALL = { width: 1000, height: 640 };  // the window's minimum width: the preview shrinks
const shots = path.join(buildDir, 'test-artifacts', 'ui-screens');
const WAIT_MS = 60000;
// WebKit and Chromium place boxes below text lines with the same fonts, give or take a pixel.
const ENGINE_SLACK_PX = 2;

const desktop = desktopSuite(path.join(__dirname, 'scenario.json'), SCREEN.width, SCREEN.height);

// The last layout the page asked for, in the page's CSS pixels.
function lastLayout(trace) {
  const line = traceLines(trace).findLast((entry) => entry.startsWith('layout '));
  if (!line) return null;
  const [x, y, width, height, scale] = line.split(' ').slice(1, 6).map(Number);
  return { x, y, width, height, scale, visible: line.includes(' visible '), full: line.endsWith(' full') };
}

function surfaceId(trace) {
  const line = traceLines(trace).find((entry) => entry.startsWith('surface '));
  return line && Number(line.split(' ')[1]);
}

// Where the surface is inside the main window, in window pixels, or null while it does not show.
function surfaceBox(trace) {
  const surface = desktop.display.windowInfo(surfaceId(trace));
  if (!surface.viewable) return null;
  const main = desktop.display.windowInfo();
  return { x: surface.x - main.x, y: surface.y - main.y, width: surface.width, height: surface.height };
}

// Window pixels of a page rectangle: CSS pixels times the page's pixel ratio (Xvfb's display counts
// one device pixel per pixel).
const scaled = (rect) => ({
  x: Math.trunc(rect.x * rect.scale),
  y: Math.trunc(rect.y * rect.scale),
  width: Math.trunc(rect.width * rect.scale),
  height: Math.trunc(rect.height * rect.scale),
});

const near = (a, b) => ['x', 'y', 'width', 'height'].every((key) => Math.abs(a[key] - b[key]) <= ENGINE_SLACK_PX);
const show = (value) => JSON.stringify(value);

// Waits until the page asked to show the picture in `full` mode at a rectangle that `fits`, and the
// surface sits exactly on that rectangle; gives the rectangle.
async function surfaceFollows(trace, full, fits, what) {
  let seen = {};
  return until(
    () => {
      const layout = lastLayout(trace);
      const surface = surfaceBox(trace);
      seen = { layout, surface };
      if (!layout || !layout.visible || layout.full !== full || !fits(layout)) return null;
      return surface && show(surface) === show(scaled(layout)) ? layout : null;
    },
    WAIT_MS,
    () => `${what}: last layout ${show(seen.layout)}, surface ${show(seen.surface)}`,
  );
}

async function surfaceHidden(trace, what) {
  await until(
    () => lastLayout(trace)?.visible === false && surfaceBox(trace) === null,
    WAIT_MS,
    () => `${what}: last layout ${show(lastLayout(trace))}, surface ${show(surfaceBox(trace))}`,
  );
}

// Share of the pixels of `box` (window pixels) that are strongly coloured: the test pattern that
// the fake live channels show, where the page itself has black, grey and a little gold. A dialog's
// veil darkens the pattern: `chroma` says how coloured a pixel must be.
function colourShare(pixels, window, box, chroma = 90) {
  let coloured = 0;
  let total = 0;
  for (let y = box.y + 4; y < box.y + box.height - 4; y += 3) {
    for (let x = box.x + 4; x < box.x + box.width - 4; x += 3) {
      const at = ((window.y + y) * SCREEN.width + window.x + x) * 3;
      const [r, g, b] = pixels.subarray(at, at + 3);
      if (Math.max(r, g, b) - Math.min(r, g, b) > chroma) coloured += 1;
      total += 1;
    }
  }
  return coloured / total;
}

// Polls until libVLC's picture fills the surface, then keeps the screen as `name`.png.
async function pictureShown(box, name) {
  const shot = await until(
    () => {
      const window = desktop.display.windowBox();
      const pixels = desktop.display.grab();
      return colourShare(pixels, window, box) > 0.3 ? pixels : null;
    },
    WAIT_MS,
    `the live picture inside ${show(box)}`,
  );
  desktop.display.savePNG(shot, path.join(shots, `${name}.png`));
}

// Signs in through the headless program on the desktop program's folders (so the desktop program
// opens the shell), and measures the page there with Chromium: boxes in CSS pixels at the window's
// initial size and at SMALL, and the full-screen video host with and without its controls.
async function signInAndMeasure(home, configDir, viewport) {
  const headless = await Player.start({ panelURL: desktop.fake.panelURL, configDir, home });
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, headless.launch, viewport);
    await signIn(page, 'VORNEX Or', 'demo', 'demo');
    const box = (selector) => page.locator(selector).first().boundingBox();
    await page.locator('#tvCanvas .channel-row').first().waitFor();
    const wide = { channel: await box('#tvCanvas .channel-row .channel-head'), preview: await box('#videoPreview') };
    await page.setViewportSize(SMALL);
    await page.locator('#organize').waitFor();
    const small = { preview: await box('#videoPreview'), organize: await box('#organize') };

    await page.setViewportSize(SCREEN);
    await page.dblclick('#tvCanvas .channel-row .channel-head');
    await page.locator('#fullPlayer').waitFor({ state: 'visible' });
    await page.locator('#fullPlayer:not(.chrome-hidden) [data-control="tracks"]').waitFor();
    const controls = await box('#videoFull');
    const tracks = await box('#fullPlayer [data-control="tracks"]');
    await page.evaluate(() => document.getElementById('fullPlayer').classList.add('chrome-hidden'));
    const bare = await box('#videoFull');
    return { wide, small, full: { controls, bare, tracks } };
  } finally {
    await browser.close();
    await headless.stop();
  }
}

function centre(window, box) {
  return [Math.round(window.x + box.x + box.width / 2), Math.round(window.y + box.y + box.height / 2)];
}

function click(window, box, repeat = 1) {
  desktop.display.xdotool('mousemove', ...centre(window, box));
  desktop.display.xdotool('click', '--repeat', repeat, '--delay', 120, 1);
}

// Clicks the first channel until the page asks to show its picture: the list may still be filling
// when the page reports it has loaded. Clicks stay far apart, as two close ones mean full screen.
async function playFirstChannel(trace, window, channel) {
  for (let attempt = 0; attempt < 12; attempt += 1) {
    click(window, channel);
    try {
      await until(() => lastLayout(trace)?.visible, 5000, 'a visible layout');
      return;
    } catch {
      // Not yet: the next click tries again.
    }
  }
  throw new Error(`clicking the first channel at ${show(channel)} never showed its picture`);
}

test('the video surface covers the page video host in the preview, after a resize and in full screen, and hides under dialogs', { skip }, async () => {
  const home = tempFolder('vornex-e2e-video-');
  const configDir = path.join(home, 'config');
  // The window starts 40×70 inside the screen (no window manager, so no frame).
  const initial = { width: SCREEN.width - 40, height: SCREEN.height - 70 };
  try {
    const page = await signInAndMeasure(home, configDir, initial);
    await withDesktop(desktop.display, { home, configDir, panelURL: desktop.fake.panelURL }, async (trace) => {
      const window = desktop.display.windowInfo();
      assert.deepEqual({ width: window.width, height: window.height }, initial);

      await playFirstChannel(trace, window, page.wide.channel);
      const preview = await surfaceFollows(trace, false, (rect) => near(rect, page.wide.preview),
        `the preview at ${show(page.wide.preview)}`);
      await pictureShown(scaled(preview), 'desktop-video-preview');

      desktop.display.xdotool('windowsize', window.id, SMALL.width, SMALL.height);
      const small = await surfaceFollows(trace, false, (rect) => near(rect, page.small.preview),
        `the preview at ${show(page.small.preview)} after the resize`);
      const windowed = desktop.display.windowBox();
      assert.deepEqual([windowed.width, windowed.height], [SMALL.width, SMALL.height]);
      const same = (rect) => show(scaled(rect)) === show(scaled(small));

      click(windowed, page.small.organize);
      await surfaceHidden(trace, 'the surface under the "Organiser les groupes" dialog');
      desktop.display.xdotool('key', 'Escape');
      await surfaceFollows(trace, false, same, `the preview back at ${show(small)} once the dialog closed`);

      // A double click on the picture itself (the native surface, not the page) enters full screen.
      click(windowed, scaled(small), 2);
      const controls = (rect) => near(rect, page.full.controls);
      const bare = (rect) => near(rect, page.full.bare);
      const full = await surfaceFollows(trace, true, (rect) => controls(rect) || bare(rect),
        `full screen at ${show(page.full.controls)} or ${show(page.full.bare)}`);
      await until(() => show(desktop.display.windowBox()) === show({ x: 0, y: 0, ...SCREEN }), WAIT_MS, 'the window over the whole screen');
      await pictureShown(scaled(full), 'desktop-video-full');

      // The controls hide after a while without activity, and the mouse moving over the picture
      // (which only the native side sees) brings them back; the picture follows both ways.
      await surfaceFollows(trace, true, bare, 'the picture over the whole screen once the controls hid');
      desktop.display.xdotool('mousemove_relative', '--', 30, 20);
      await surfaceFollows(trace, true, controls, 'the controls back after the mouse moved over the picture');

      // A dialog in full screen hides the picture and keeps the window full screen.
      click(desktop.display.windowBox(), page.full.tracks);
      await surfaceHidden(trace, 'the surface under the tracks dialog');
      // Around the dialog the video area keeps the picture's last frame, under the dialog's veil.
      const aboveDialog = { ...scaled(full), height: Math.round(scaled(full).height * 0.15) };
      await until(
        () => colourShare(desktop.display.grab(), desktop.display.windowBox(), aboveDialog, 30) > 0.3,
        WAIT_MS,
        `the picture, not black, around the dialog in ${show(aboveDialog)}`,
      );
      desktop.display.savePNG(desktop.display.grab(), path.join(shots, 'desktop-video-dialog.png'));
      assert.equal(lastLayout(trace).full, true);
      assert.deepEqual(desktop.display.windowBox(), { x: 0, y: 0, ...SCREEN });
      desktop.display.xdotool('key', 'Escape');
      await surfaceFollows(trace, true, (rect) => controls(rect) || bare(rect), 'full screen once the dialog closed');

      // Escape leaves full screen: the window where it was, the picture in the preview again.
      desktop.display.xdotool('key', 'Escape');
      await surfaceFollows(trace, false, same, `the preview back at ${show(small)} after Escape`);
      await until(() => show(desktop.display.windowBox()) === show(windowed), WAIT_MS, `the window back at ${show(windowed)}`);
    });
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
