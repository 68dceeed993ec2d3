// Browsing the catalogue pages: every page shows its content, long folders stay light, and the
// channel and poster gestures do what they say.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { recordCalls, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'browse.json'));
const TALL = { width: 1280, height: 1000 };

// What plays, whether in full screen, and how many pages the list shown holds.
const shared = (page) =>
  page.evaluate(async () => {
    const { fullScreen, playingItem } = await import(new URL('core/playing.js', location.href));
    const { shownCatalog } = await import(new URL('screens/catalogue.js', location.href));
    const playing = playingItem();
    return { full: fullScreen(), playing: playing && String(playing.id), held: shownCatalog()?.cache.blocks.size };
  });

async function openPage(page, name, ready) {
  await page.click(`#nav [data-page="${name}"]`);
  await page.locator(ready).first().waitFor();
}

test('every page of the catalogue shows its content', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.locator('#tvCanvas .channel-row').first().waitFor();
  await page.locator('#tvCanvas .guide-cell').first().waitFor();
  assert.match(await page.textContent('#timeline'), /^\d\d:\d\d\d\d:\d\d\d\d:\d\d\d\d:\d\d$/);
  assert.equal(await page.textContent('#folderList button.active'), 'Toutes les chaînes');

  await openPage(page, 'replay', '#tvCanvas .channel-row');
  await openPage(page, 'series', '#vodCanvas .poster');
  await page.waitForFunction(() => /^\d{1,3}\s\d{3} contenus · appui 2 secondes pour les favoris$/.test(document.getElementById('catalogCount').textContent));
  assert.equal(await page.textContent('#heroEyebrow'), 'SÉRIES À LA DEMANDE');
  assert.equal(await page.textContent('#catalogTitle'), 'Toutes les séries');
  await page.locator('#heroPlot', { hasText: 'Une série générée' }).waitFor();
  await openPage(page, 'movie', '#vodCanvas .poster');
  await page.locator('#heroTitle', { hasText: 'Film 1' }).waitFor();

  await page.fill('#folderSearch', 'hist');
  assert.deepEqual(await page.$$eval('#folderList button', (list) => list.map((b) => b.textContent)), ['Historique']);
  await page.click('#folderList button');
  await page.locator('#vodCanvas .catalog-message', { hasText: 'Aucun contenu dans ce dossier.' }).waitFor();
  assert.equal(await page.isVisible('#showMenu'), true, 'a folder opens with the posters at full width');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#folders'), true);

  await page.click('#nav [data-page="favorites"]');
  await page.locator('#otherPage', { hasText: 'Aucun favori pour le moment.' }).waitFor();
  await openPage(page, 'movie', '#vodCanvas .poster[data-index="0"]');
  const chosen = await page.textContent('#vodCanvas .poster[data-index="0"] .poster-name');
  await page.focus('#vodCanvas .poster[data-index="0"]');
  await page.keyboard.press('F');
  await page.locator('#toast', { hasText: 'Ajouté aux favoris' }).waitFor();
  await page.click('#nav [data-page="favorites"]');
  await page.locator('.result-section h2', { hasText: 'Films · 1' }).waitFor();
  assert.equal(await page.textContent('.result-section .result-tile strong'), chosen);

  await page.click('#nav [data-page="search"]');
  await page.fill('#searchQuery', 'Série 999');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.result-section h2', { hasText: 'Séries · ' }).waitFor();
  assert.deepEqual(await page.$$eval('.result-section h2', (list) => list.map((h) => h.textContent)), [
    'Chaînes TV · 0',
    'Replay · 0',
    'Films · 0',
    'Séries · 11',
  ]);

  await page.click('#nav [data-page="programs"]');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.programme-row').first().waitFor();

  const calls = recordCalls(page);
  await page.click('#nav [data-page="movie"]');
  await page.locator('#vodCanvas .poster').first().waitFor();
  await page.click('#refresh');
  await page.locator('#toast', { hasText: 'Contenus actualisés.' }).waitFor();
  assert.ok(calls.includes('settings.clear'), calls.join());
  assert.deepEqual(page.problems, []);
});

test('scrolling fast to the end of 10,000 series fetches only the pages in view and holds at most 8', async () => {
  const { page } = await e2e.signedIn('salon', TALL);
  await openPage(page, 'series', '#vodCanvas .poster');
  const offsets = [];
  page.on('request', (request) => {
    const body = request.url().endsWith('/rpc') && JSON.parse(request.postData());
    if (body && body.method === 'catalog') offsets.push(body.args.offset);
  });
  const visits = await page.evaluate(async () => {
    const { shownCatalog } = await import(new URL('screens/catalogue.js', location.href));
    const { drawRange } = await import(new URL('views/geometry.js', location.href));
    const box = document.getElementById('vodScroll');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    const seen = [];
    const end = box.scrollHeight - box.clientHeight;
    for (let step = 1; step <= 40; step += 1) {
      box.scrollTop = (end * step) / 40;
      await frame();
      await frame();
      const view = shownCatalog();
      const range = drawRange(view.geom, box.scrollTop, box.clientHeight, view.count);
      seen.push({
        range,
        held: view.cache.blocks.size,
        drawn: document.querySelectorAll('#vodCanvas .poster').length,
        columns: view.geom.columns,
        // the rows in view, partly shown ones included, one above and two below
        rows: Math.ceil(box.clientHeight / view.geom.rowHeight) + 1 + 3,
      });
    }
    return seen;
  });
  const last = await page.evaluate(async () => (await import(new URL('screens/catalogue.js', location.href))).shownCatalog().count - 1);
  assert.ok(last >= 9999, `only ${last + 1} series`);
  await page.locator(`#vodCanvas .poster[data-index="${last}"]`).waitFor();
  const pagesInView = new Set([0]);
  for (const { range, held, drawn, columns, rows } of visits) {
    for (let offset = range.start - (range.start % 80); offset < range.end; offset += 80) pagesInView.add(offset);
    assert.ok(held <= 8, `held ${held}`);
    assert.ok(drawn <= rows * columns, `drawn ${drawn} > ${rows * columns}`);
  }
  assert.ok(offsets.length > 0);
  for (const offset of offsets) assert.ok(pagesInView.has(offset), `page ${offset} was not in view`);
  assert.ok(new Set(offsets).size === offsets.length, `a page was asked twice: ${offsets}`);
  assert.ok((await shared(page)).held <= 8);
  assert.deepEqual(page.problems, []);
});

test('a narrow window still shows three poster columns that fill its width', async () => {
  const { page } = await e2e.signedIn('salon', { width: 560, height: 800 });
  await openPage(page, 'movie', '#vodCanvas .poster[data-index="3"]');
  const { width, boxes } = await page.evaluate(() => ({
    width: document.getElementById('vodScroll').clientWidth,
    boxes: [0, 1, 2, 3].map((index) => {
      const poster = document.querySelector(`#vodCanvas .poster[data-index="${index}"]`);
      return { left: poster.offsetLeft, top: poster.offsetTop, width: poster.offsetWidth, height: poster.offsetHeight };
    }),
  }));
  assert.ok(width < 3 * 160, `the posters have ${width} px, room for fewer than three 160 px columns`);
  const posterWidth = (width - 2 * 12) / 3;
  const rowHeight = Math.round(posterWidth * 1.48) + 47;
  boxes.forEach((box, index) => {
    // offset sizes are whole pixels
    assert.ok(Math.abs(box.width - posterWidth) <= 1, `poster ${index}: ${box.width} px for ${posterWidth}`);
    assert.ok(Math.abs(box.left - (index % 3) * (posterWidth + 12)) <= 1, `poster ${index} at ${box.left}`);
    assert.equal(box.top, Math.floor(index / 3) * rowHeight);
    assert.equal(box.height, rowHeight - 12);
  });
  assert.ok(boxes[2].left + boxes[2].width <= width, 'the third column fits');
  assert.deepEqual(page.problems, []);
});

test('a folder that fails keeps its error in the list until a page arrives', async () => {
  const { page } = await e2e.signedIn('chambre');
  await openPage(page, 'movie', '#vodCanvas .poster');
  const { id } = await e2e.fake.control('faults', {
    match: { area: 'provider', action: 'get_vod_streams' },
    mode: 'status',
    status: 503,
  });
  const calls = recordCalls(page);
  try {
    const fixed = ['favorites', 'history', 'all'].map((id) => `:not([data-folder="${id}"])`).join('');
    await page.click(`#folderList button[data-folder]${fixed}`);
    await page.waitForFunction(() => {
      const message = document.querySelector('#vodCanvas .catalog-message');
      return message && message.isConnected && message.textContent !== 'Chargement du catalogue…';
    });
  } finally {
    await e2e.fake.control('faults/clear', { id });
  }
  const error = await page.textContent('#vodCanvas .catalog-message');
  assert.notEqual(error, 'Aucun contenu dans ce dossier.');
  assert.equal(await page.locator('#vodCanvas .poster').count(), 0);
  assert.equal(calls.filter((method) => method === 'catalog').length, 1, calls.join());

  await page.click('#showMenu'); // the folder opened with the posters at full width
  await page.click('#refresh');
  await page.locator('#vodCanvas .poster').first().waitFor();
  assert.equal(await page.locator('#vodCanvas .catalog-message').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('a page failing inside a long list stops the fetching until a key move brings a page', async () => {
  const { page } = await e2e.signedIn('salon', TALL);
  await openPage(page, 'series', '#vodCanvas .poster');
  const failing = { offset: 160, on: true };
  const offsets = [];
  await page.route('**/rpc', (route) => {
    const { method, args } = JSON.parse(route.request().postData());
    if (method !== 'catalog') return route.continue();
    offsets.push(args.offset);
    if (!failing.on || args.offset !== failing.offset) return route.continue();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: 'Page indisponible.' }) });
  });
  // Scrolls to the row of `index`; once the requests that drawing made settled, answers the view's error.
  const scrollTo = (index) =>
    page.evaluate(async (at) => {
      const { shownCatalog } = await import(new URL('screens/catalogue.js', location.href));
      const view = shownCatalog();
      document.getElementById('vodScroll').scrollTop = Math.floor(at / view.geom.columns) * view.geom.rowHeight;
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      await frame();
      await frame();
      for (let i = 0; i < 600 && view.pending.size > 0; i += 1) await frame();
      return view.error;
    }, index);

  assert.equal(await scrollTo(170), 'Page indisponible.');
  const asked = offsets.length;
  assert.equal(await scrollTo(500), 'Page indisponible.');
  assert.equal(offsets.length, asked, `drawing asked for ${offsets.slice(asked)} while the error was shown`);
  assert.equal(await page.locator('#vodCanvas .poster[data-index="500"]').count(), 0);

  // A key move fetches the page it needs; its success clears the error and drawing fetches again.
  failing.on = false;
  await scrollTo(60);
  const drawn = page.locator('#vodCanvas .poster[data-index="100"]');
  assert.equal(await drawn.count(), 0, 'page 80 is not fetched by drawing');
  await page.focus('#vodCanvas .poster[data-index="60"]');
  const focused = () => page.evaluate(() => Number(document.activeElement?.dataset.index));
  for (let at = 60; at < 170; at = await focused()) {
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((before) => Number(document.activeElement?.dataset.index) > before, at);
  }
  assert.deepEqual(offsets.slice(asked, asked + 2), [80, 160]);
  assert.equal(await scrollTo(500), '');
  await page.locator('#vodCanvas .poster[data-index="500"]').waitFor();
  assert.deepEqual(page.problems, []);
});

// Clicks the row of channel `index` twice, `gap` ms apart, inside the page.
function doubleClick(page, index, gap) {
  return page.evaluate(
    ([at, wait]) => {
      const row = () => document.querySelector(`#tvCanvas .channel-row[data-index="${at}"]`);
      row().click();
      return new Promise((resolve) => setTimeout(() => resolve(row().click()), wait));
    },
    [index, gap],
  );
}

test('two clicks on a channel 500 ms apart go full screen, 600 ms apart do not', async () => {
  const { page } = await e2e.signedIn('chambre');
  await page.locator('#tvCanvas .channel-row[data-index="3"]').waitFor();
  await doubleClick(page, 2, 600);
  await page.waitForFunction(() => document.querySelector('#tvCanvas .channel-row[data-index="2"]').classList.contains('playing'));
  await page.locator('#loading').waitFor({ state: 'hidden' });
  assert.equal((await shared(page)).full, false);

  await doubleClick(page, 3, 500);
  await page.waitForFunction(() => !document.getElementById('fullPlayer').hidden);
  assert.equal((await shared(page)).playing, await page.getAttribute('#tvCanvas .channel-row[data-index="3"]', 'data-id'));
  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  assert.deepEqual(page.problems, []);
});

test('a 2 s hold toggles the favourite unless it drifts 13 px; F toggles too', async () => {
  const { page } = await e2e.signedIn('bureau');
  await openPage(page, 'movie', '#vodCanvas .poster[data-index="1"]');
  const calls = recordCalls(page);
  const box = await page.locator('#vodCanvas .poster[data-index="1"]').boundingBox();
  const x = Math.round(box.x + box.width / 2);
  const y = Math.round(box.y + box.height / 2);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 13, y);
  await page.waitForTimeout(2300); // the hold's own length: nothing to poll for
  await page.mouse.move(1, 1); // released elsewhere, so that no click opens the film
  await page.mouse.up();
  assert.equal(calls.includes('favorite'), false, 'a drifting hold does not toggle');

  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 12, y + 12);
  await page.locator('#toast', { hasText: 'Ajouté aux favoris' }).waitFor();
  await page.mouse.up();
  await page.locator('#vodCanvas .poster[data-index="1"] .badge.favorite').waitFor();
  assert.match(await page.getAttribute('#vodCanvas .poster[data-index="1"]', 'aria-label'), / · Favori$/);
  assert.equal(await page.isVisible('#modal'), false, 'the click ending the hold opens nothing');

  await page.focus('#vodCanvas .poster[data-index="1"]');
  await page.keyboard.press('f');
  await page.locator('#toast', { hasText: 'Retiré des favoris' }).waitFor();
  await page.locator('#vodCanvas .poster[data-index="1"] .badge.favorite').waitFor({ state: 'detached' });
  assert.deepEqual(page.problems, []);
});

// "Actualiser" empties the guide map, so that the rows it redraws ask for their guides again; the
// page is left as soon as more of them show than may be asked for at once. Answers the rows drawn.
function leaveWhileGuidesWait(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('tvCanvas');
    for (const row of canvas.querySelectorAll('.channel-row')) row.dataset.before = '';
    return new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const rows = [...canvas.querySelectorAll('.channel-row:not([data-before])')];
        if (rows.length <= 4) return;
        observer.disconnect();
        document.querySelector('#nav [data-page="movie"]').click();
        resolve(rows.map((row) => row.dataset.id));
      });
      observer.observe(canvas, { childList: true });
      document.getElementById('refresh').click();
    });
  });
}

test('leaving Chaînes TV while guides wait asks none of them, and coming back asks them again', async () => {
  const { page } = await e2e.signedIn('demo', TALL);
  await page.locator('#tvCanvas .channel-row').first().waitFor();
  const asked = [];
  page.on('request', (request) => {
    const body = request.url().endsWith('/rpc') && JSON.parse(request.postData());
    if (body && body.method === 'guide') asked.push(String(body.args.id));
  });
  // Slow guide answers keep most of the redrawn rows' guides waiting in the page's queue when it is
  // left, however fast the machine.
  await e2e.fake.control('guide-load', { latency_ms: 2000 });
  let drawn;
  try {
    drawn = await leaveWhileGuidesWait(page);
    await page.locator('#vodCanvas .poster').first().waitFor();
  } finally {
    await e2e.fake.control('guide-load', { latency_ms: 0 });
  }
  const left = drawn.filter((id) => !asked.includes(id));
  assert.ok(left.length > 0, `every guide of ${drawn} was asked for after the page was left`);

  const back = asked.length;
  await openPage(page, 'live', '#tvCanvas .channel-row');
  await page.waitForFunction(
    (ids) =>
      ids.every((id) => {
        const row = document.querySelector(`#tvCanvas .channel-row[data-id="${CSS.escape(id)}"]`);
        return row && !row.textContent.includes('Guide en chargement');
      }),
    left,
  );
  const again = asked.slice(back);
  assert.deepEqual(
    left.filter((id) => !again.includes(id)),
    [],
    'the guides left waiting are asked for once the page shows again',
  );
  assert.deepEqual(page.problems, []);
});

// Settles the page after a resize: the lists redraw on the next frame, then their images load.
async function settled(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.waitForFunction(
    () =>
      [...document.images].every((image) => {
        const box = image.getBoundingClientRect();
        const onScreen = image.checkVisibility() && box.bottom > 0 && box.top < innerHeight && box.width > 0;
        return !onScreen || image.complete;
      }),
    null,
    { timeout: 10000 },
  );
}

test('screenshots of the browsing pages', async () => {
  const { page } = await e2e.signedIn('bureau');
  await page.locator('#tvCanvas .guide-cell').first().waitFor();
  await page.focus('#tvCanvas .channel-row[data-index="1"]');
  await page.keyboard.press('f');
  await page.locator('#toast', { hasText: 'Ajouté aux favoris' }).waitFor();
  await page.locator('#toast').waitFor({ state: 'hidden' });
  await screenshots(page, 'browse-live', () => settled(page));

  await openPage(page, 'movie', '#vodCanvas .poster[data-index="2"]');
  await page.focus('#vodCanvas .poster[data-index="2"]');
  await page.keyboard.press('f');
  await page.locator('#toast', { hasText: 'Ajouté aux favoris' }).waitFor();
  await page.locator('#toast').waitFor({ state: 'hidden' });
  await page.locator('#heroPlot', { hasNotText: 'Sélectionnez une affiche' }).waitFor();
  await screenshots(page, 'browse-films', () => settled(page));

  await openPage(page, 'series', '#vodCanvas .poster');
  await page.locator('#heroPlot', { hasText: 'Une série générée' }).waitFor();
  await screenshots(page, 'browse-series', () => settled(page));

  await openPage(page, 'favorites', '.result-section .result-tile');
  await screenshots(page, 'browse-favorites', () => settled(page));

  await page.click('#nav [data-page="search"]');
  await page.fill('#searchQuery', 'Film 1');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.result-section h2', { hasText: 'Séries · ' }).waitFor();
  await screenshots(page, 'browse-search', () => settled(page));

  await page.click('#nav [data-page="programs"]');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.programme-row').first().waitFor();
  await screenshots(page, 'browse-programs', () => settled(page));
  assert.deepEqual(page.problems, []);
});
