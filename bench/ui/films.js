// Entering "Films" and scrolling its posters to the end in headless Chromium, on a folder of
// `sizes` movies each (the first size is the baseline): the time to the first posters on screen,
// with the core's catalogue cache cold and warm, and the frame times while scrolling.
//
//   node bench/ui/films.js 100 100000
//
// Frames are unthrottled (no vsync), so a frame's time is the work it took, not the display's
// rhythm. The scroll moves one screen per frame, so that every frame draws rows it did not show,
// and starts again from the top until enough frames were timed (the small folder is short).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { FakeServices, Player, openPage, signIn, tempFolder } = require('../../tests/e2e/harness');

const VIEWPORT = { width: 1280, height: 800 };
const WARM_RUNS = 5;
const MIN_FRAMES = 300;

function scenario(folder, movies) {
  const file = path.join(folder, `films-${movies}.json`);
  const text = JSON.stringify({
    ranges: [{ id: '1', name: 'Banc', connection: { url: '{base}/prov/bench', client_token: 'bench-token' } }],
    providers: [{ name: 'bench', timezone: 'Europe/Paris' }],
    accounts: [{ username: 'bench', password: 'bench' }],
    catalog: { generate: { live: 1, movie: movies, series: 0, categories: 1, seed: 42 } },
  });
  fs.writeFileSync(file, text);
  return file;
}

// From the click on "Films" to the frame after the first posters entered the document; also the
// time the core's answers took (the page's calls that ended by then).
function timeEntering(page) {
  return page.evaluate(async () => {
    const canvas = document.getElementById('vodCanvas');
    const drawn = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (!canvas.querySelector('.poster')) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      });
      observer.observe(canvas, { childList: true });
    });
    performance.clearResourceTimings();
    const started = performance.now();
    document.querySelector('#nav [data-page="movie"]').click();
    await drawn;
    const ended = performance.now();
    const calls = performance
      .getEntriesByType('resource')
      .filter((entry) => entry.name.endsWith('/rpc') && entry.responseEnd <= ended);
    return { total: ended - started, core: calls.reduce((sum, entry) => sum + entry.duration, 0) };
  });
}

async function leaveFilms(page) {
  await page.click('#nav [data-page="search"]');
  await page.locator('#searchQuery').waitFor();
}

// Waits for the images on screen, so that the scroll does not time their first decoding.
function settle(page) {
  return page.waitForFunction(
    () => [...document.images].every((image) => !image.checkVisibility() || image.complete),
    null,
    { timeout: 30000 },
  );
}

// Scrolls one screen per frame to the end, from the top again until at least MIN_FRAMES frames
// were timed; answers the frame times, the grouped count and the pages held at the end.
function scrollToEnd(page) {
  return page.evaluate(async (minimum) => {
    const box = document.getElementById('vodScroll');
    const frames = [];
    await new Promise((resolve) => {
      let last = 0;
      const step = (now) => {
        if (last) frames.push(now - last);
        last = now;
        const end = box.scrollHeight - box.clientHeight;
        if (box.scrollTop >= end) {
          if (frames.length >= minimum) return resolve();
          box.scrollTop = 0;
        } else {
          box.scrollTop = Math.min(end, box.scrollTop + box.clientHeight);
        }
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
    const { shownCatalog } = await import(new URL('screens/catalogue.js', location.href));
    const view = shownCatalog();
    const last = view.count - 1;
    const started = performance.now();
    while (!document.querySelector(`#vodCanvas .poster[data-index="${last}"]`)) {
      if (performance.now() - started > 30000) throw new Error('the last poster never came');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return { frames, count: view.count, held: view.cache.blocks.size };
  }, MIN_FRAMES);
}

const percentile = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];

async function measure(browser, folder, movies) {
  const fake = await FakeServices.start(scenario(folder, movies));
  const player = await Player.start({ panelURL: fake.panelURL, configDir: tempFolder('vornex-bench-config-') });
  try {
    const page = await openPage(browser, player.launch, VIEWPORT);
    await signIn(page, 'Banc', 'bench', 'bench');
    await page.locator('#shell').waitFor({ state: 'visible' });
    await leaveFilms(page);
    const cold = await timeEntering(page);
    const warm = [];
    for (let run = 0; run < WARM_RUNS; run += 1) {
      await leaveFilms(page);
      warm.push(await timeEntering(page));
    }
    await settle(page);
    const { frames, count, held } = await scrollToEnd(page);
    const sorted = [...frames].sort((a, b) => a - b);
    return {
      movies,
      groups: count,
      cold,
      warm: warm.sort((a, b) => a.total - b.total)[Math.floor(warm.length / 2)],
      frames: frames.length,
      median: percentile(sorted, 0.5),
      p95: percentile(sorted, 0.95),
      held,
    };
  } finally {
    await player.stop();
    await fake.stop();
    fs.rmSync(player.configDir, { recursive: true, force: true });
  }
}

async function main() {
  const sizes = process.argv.slice(2).map(Number);
  const folder = tempFolder('vornex-bench-ui-');
  const browser = await chromium.launch({
    executablePath: process.env.VORNEX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-gpu-vsync', '--disable-frame-rate-limit'],
  });
  try {
    const rows = [];
    for (const movies of sizes) rows.push(await measure(browser, folder, movies));
    const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
    const entering = ({ total, core }) => `${ms(total)} (core ${ms(core)})`;
    console.log(
      'movies    groups   first posters: cold core cache        warm (median)          ' +
        '  frames  frame median       p95  pages held',
    );
    for (const row of rows) {
      const size = `${String(row.movies).padEnd(9)} ${String(row.groups).padStart(6)}`;
      console.log(
        `${size}   ${entering(row.cold)}  ${entering(row.warm)}  ` +
          `${String(row.frames).padStart(6)}  ${ms(row.median)}  ${ms(row.p95)}  ${row.held}`,
      );
    }
    console.log('goal: first posters under 300 ms, 95th percentile frame under 16 ms, at both sizes');
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`bench ui: ${error.stack || error}`);
  process.exit(1);
});
