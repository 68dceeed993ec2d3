// Organising folders: hidden and ordered per kind, saved for the account, shown at once in the
// folder column, and kept out of search, favourites and the day's programmes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

const folderNames = (page) => page.$$eval('#folderList button', (buttons) => buttons.map((b) => b.textContent));
const api = (page, method, args) => callModule(page, '/core/api.js', 'api', method, args);

async function idOf(page, kind, name) {
  const folders = await api(page, 'folders', { kind });
  return folders.find((folder) => folder.name === name).id;
}

async function itemsOf(page, kind, folder, query = '') {
  const answer = await api(page, 'catalog', { kind, folder, offset: 0, limit: 80, query });
  return answer.items.map((item) => item.id);
}

async function organiseDialog(page, title) {
  await page.locator('.modal-title', { hasText: title }).waitFor();
  return page.$$eval('#modal .organize-row', (rows) =>
    rows.map((row) => ({
      name: row.querySelector('.organize-name').textContent,
      shown: row.querySelector('input').checked,
      up: !row.querySelector('[aria-label^="Monter"]').disabled,
      down: !row.querySelector('[aria-label^="Descendre"]').disabled,
    })),
  );
}

test('hidden and reordered folders hold after a reload and vanish from search, favourites and programmes', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.click('#nav [data-page="movie"]');
  await page.locator('#folderList button', { hasText: 'Films générés 3' }).waitFor();
  assert.deepEqual(await folderNames(page), [
    'Favoris', 'Historique', 'Tous les films', 'Films générés 1', 'Films générés 2', 'Films générés 3',
  ]);

  // What the folders to hide hold, seen everywhere before they are hidden.
  const hiddenMovie = (await itemsOf(page, 'movie', await idOf(page, 'movie', 'Films générés 1')))[0];
  const movieName = (await api(page, 'catalog', { kind: 'movie', folder: 'all', offset: 0, limit: 80 })).items.find(
    (item) => item.id === hiddenMovie,
  ).name;
  await api(page, 'favorite', { kind: 'movie', id: hiddenMovie });
  const hiddenChannels = new Set(await itemsOf(page, 'live', await idOf(page, 'live', 'FR| GÉNÉRALISTES')));
  const programmesOf = async () =>
    (await api(page, 'programs', { date: '', country: '', query: '', sports: false })).filter((row) =>
      hiddenChannels.has(row.channel.id),
    ).length;
  assert.ok(hiddenChannels.size > 0);
  assert.ok((await programmesOf()) > 0);
  assert.ok((await itemsOf(page, 'movie', 'all', movieName)).includes(hiddenMovie));
  assert.ok((await itemsOf(page, 'movie', 'favorites')).includes(hiddenMovie));

  await page.click('#organize');
  assert.deepEqual(await organiseDialog(page, 'Organiser · Films'), [
    { name: 'Films générés 1', shown: true, up: false, down: true },
    { name: 'Films générés 2', shown: true, up: true, down: true },
    { name: 'Films générés 3', shown: true, up: true, down: false },
  ]);
  await page.click('[aria-label="Afficher Films générés 1"]');
  await page.click('[aria-label="Descendre Films générés 2"]');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Monter Films générés 2');
  await screenshots(page, 'organize-dialog');
  await page.click('#modal >> text=Enregistrer');
  await page.locator('#toast', { hasText: 'Organisation enregistrée.' }).waitFor();
  assert.deepEqual(await folderNames(page), ['Favoris', 'Historique', 'Tous les films', 'Films générés 3', 'Films générés 2']);

  // The menu of the settings page reaches every kind.
  await page.click('#nav [data-page="settings"]');
  await page.click('.card >> text=Organiser les groupes');
  await page.locator('.modal-title', { hasText: 'Organiser les groupes' }).waitFor();
  assert.deepEqual(await page.$$eval('#modalBody .actions button', (b) => b.map((x) => x.textContent)), [
    'Chaînes TV', 'Replay', 'Films', 'Séries',
  ]);
  await page.click('#modalBody >> text=Chaînes TV');
  await organiseDialog(page, 'Organiser · Chaînes TV');
  await page.click('[aria-label="Afficher FR| GÉNÉRALISTES"]');
  await page.click('#modal >> text=Enregistrer');
  await page.locator('#modal').waitFor({ state: 'hidden' });

  await page.reload();
  await page.locator('#shell').waitFor({ state: 'visible' });
  await page.click('#nav [data-page="movie"]');
  await page.locator('#folderList button', { hasText: 'Films générés 2' }).waitFor();
  assert.deepEqual(await folderNames(page), ['Favoris', 'Historique', 'Tous les films', 'Films générés 3', 'Films générés 2']);
  assert.equal((await itemsOf(page, 'movie', 'all', movieName)).includes(hiddenMovie), false);
  assert.equal((await itemsOf(page, 'movie', 'favorites')).includes(hiddenMovie), false);
  assert.equal(await programmesOf(), 0);
  assert.deepEqual(page.problems, []);
});

test('the folder search ignores accents and case; the first line cannot move up nor the last down', async () => {
  const { page } = await e2e.signedIn('salon');
  await page.click('#nav [data-page="series"]');
  await page.locator('#folderList button', { hasText: 'Séries générés 3' }).waitFor();
  await page.fill('#folderSearch', 'SERIES GENERES 2');
  assert.deepEqual(await folderNames(page), ['Séries générés 2']);
  await page.fill('#folderSearch', 'hist');
  assert.deepEqual(await folderNames(page), ['Historique']);
  await page.fill('#folderSearch', '');

  await page.click('#organize');
  const before = await organiseDialog(page, 'Organiser · Séries');
  await page.click('[aria-label="Descendre Séries générés 3"]', { force: true });
  await page.click('[aria-label="Monter Séries générés 1"]', { force: true });
  assert.deepEqual(await organiseDialog(page, 'Organiser · Séries'), before);
  await page.click('#closeModal');
  assert.deepEqual(page.problems, []);
});
