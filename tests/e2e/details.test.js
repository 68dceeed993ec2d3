// The details dialog of films and series, opened from posters and result tiles, and the versions
// of a channel on the TV page, against vornex-headless and a small catalogue with versions.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { recordCalls, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'details.json'));
const FILM = 'Le Grand Essai (2021)';
const FILM_4K = 'Le Grand Essai (2021) 4K';

async function openPoster(page, kind, name) {
  await page.click(`#nav [data-page="${kind}"]`);
  await page.locator(`#vodCanvas .poster[aria-label^="${name}"]`).click();
  await page.locator('#modal .modal-title', { hasText: name }).waitFor();
}

function sheetLoaded(page) {
  return page.waitForFunction(() => document.querySelector('#modal .detail-status')?.textContent !== 'Chargement de la fiche…');
}

function dialogOpen(page) {
  return page.evaluate(() => document.getElementById('modal').open);
}

test('a film: its versions, the sheet as text, the favourite, the keyboard, then play and trailer', async () => {
  const { page } = await e2e.signedIn('demo');
  const calls = recordCalls(page);
  await page.click('#nav [data-page="movie"]');
  const poster = page.locator('#vodCanvas .poster').first();
  await poster.waitFor();
  const opened = await poster.getAttribute('aria-label');
  await poster.click();
  await page.locator('#modal .modal-title', { hasText: opened }).waitFor();
  assert.equal(await page.isHidden('#fullPlayer'), true, 'a poster no longer plays at once');
  assert.equal(calls.includes('play'), false);

  assert.equal(opened, FILM, 'the first entry stands for its group');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Lancer le film', 'focus starts on the main action');

  // The 4K version ranks first in the list; choosing it reopens the dialog on it, the list kept.
  const versions = () => page.$$eval('#detailVersion option', (list) => list.map((option) => [option.textContent, option.selected]));
  assert.deepEqual(await versions(), [[FILM_4K, false], [FILM, true]]);
  await page.selectOption('#detailVersion', { label: FILM_4K });
  await page.locator('#modal .modal-title', { hasText: FILM_4K }).waitFor();
  assert.deepEqual(await versions(), [[FILM_4K, true], [FILM, false]]);
  await page.locator('#modal .detail-synopsis', { hasText: 'La version 4K.' }).waitFor();
  await page.selectOption('#detailVersion', { label: FILM });
  await page.locator('#modal .modal-title:text-is("Le Grand Essai (2021)")').waitFor();
  await sheetLoaded(page);

  assert.equal(await page.textContent('#modal .detail-status'), '2021 · 01:52:00 · Drame · Note : 7.4');
  const picture = page.locator('#modal img.detail-poster');
  assert.equal(await picture.getAttribute('alt'), `Affiche de ${FILM}`);
  assert.equal(await picture.evaluate((image) => image.referrerPolicy), 'no-referrer');
  assert.deepEqual(await page.$$eval('#modal .detail-heading', (list) => list.map((h) => h.textContent)), ['Synopsis']);
  // Markup from the provider is shown as written, never parsed.
  assert.equal(await page.textContent('#modal .detail-synopsis'), '<b>Un essai</b> en grand.');
  assert.equal(await page.locator('#modal .detail-synopsis b').count(), 0);
  assert.deepEqual(await page.$$eval('#modal .detail-line', (list) => list.map((line) => line.textContent)), [
    'Acteurs : Camille Laurent, Hugo Martin',
    'Réalisation : Inès Roy',
  ]);
  await screenshots(page, 'details-film');
  await page.setViewportSize({ width: 1280, height: 800 });

  // Tab walks the controls in order; Space and Enter press the favourite button.
  const focused = () => page.evaluate(() => document.activeElement.textContent || document.activeElement.id);
  await page.focus('#detailVersion');
  const order = [];
  for (let step = 0; step < 3; step += 1) {
    await page.keyboard.press('Tab');
    order.push(await focused());
  }
  assert.deepEqual(order, ['Lancer le film', 'Lancer depuis un lecteur externe', 'Ajouter aux favoris']);
  await page.keyboard.press('Space');
  await page.locator('#modal button:text-is("Supprimer des favoris")').waitFor();
  await page.locator('#toast', { hasText: 'Ajouté aux favoris' }).waitFor();
  await page.keyboard.press('Enter');
  await page.locator('#modal button:text-is("Ajouter aux favoris")').waitFor();
  await page.keyboard.press('Enter');
  await page.locator('#modal button:text-is("Supprimer des favoris")').waitFor();
  await page.locator(`#vodCanvas .poster[aria-label="${opened} · Favori"]`).waitFor({ state: 'attached' });
  await page.keyboard.press('Escape');
  assert.equal(await dialogOpen(page), false);
  await page.click('#showMenu'); // opening a title widened the posters

  // The favourite's tile opens the same dialog, which knows it is one.
  await page.click('#nav [data-page="favorites"]');
  await page.locator('.result-tile', { hasText: FILM }).click();
  await page.locator('#modal .modal-title', { hasText: FILM }).waitFor();
  await page.locator('#modal button:text-is("Supprimer des favoris")').waitFor();
  await sheetLoaded(page);
  await page.focus('#modal button:text-is("Lancer le film")');
  await page.keyboard.press('Enter');
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#playerTitle'), FILM);
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  assert.equal(await dialogOpen(page), false);

  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  await openPoster(page, 'movie', FILM);
  await page.click('#modal button:text-is("Bande-annonce")');
  await page.locator('#toast', { hasText: 'Bande-annonce en cours.' }).waitFor();
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#playerTitle'), 'Bande-annonce');
  assert.equal(await dialogOpen(page), false);
  assert.deepEqual(page.problems, []);
});

test('a film without details: the placeholders, and a trailer page offered as a link', async () => {
  const { page } = await e2e.signedIn('demo');
  await openPoster(page, 'movie', 'Sans Résumé');
  await sheetLoaded(page);
  assert.equal(await page.textContent('#modal .detail-status'), '');
  assert.equal(await page.textContent('#modal .detail-synopsis'), 'Synopsis non communiqué.');
  assert.equal(await page.locator('#modal .detail-line').count(), 0);
  assert.equal(await page.locator('#detailVersion').count(), 0, 'a single version has no selector');

  await page.click('#modal button:text-is("Bande-annonce")');
  await page.locator('#modal .modal-title', { hasText: 'Bande-annonce' }).waitFor();
  const link = page.locator('#modal a:text-is("Voir la bande-annonce")');
  assert.match(await link.getAttribute('href'), /^https:\/\/.*[?&]v=dQw4w9WgXcQ/);
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.match(await link.getAttribute('rel'), /noreferrer/);
  assert.equal(await page.isHidden('#fullPlayer'), true);

  // A title gone from the catalogue since it was listed: the core's error stands in the status line.
  await page.keyboard.press('Escape');
  await page.evaluate(async () => {
    const { openDetails } = await import(new URL('views/handover.js', location.href));
    openDetails()({ kind: 'movie', id: '999999', name: 'Titre disparu' });
  });
  await page.locator('#modal .detail-status', { hasText: 'Titre introuvable. Actualisez le dossier.' }).waitFor();
  assert.equal(await page.locator('#modal .detail-synopsis').count(), 0);
  assert.deepEqual(page.problems, []);
});

// How many rows of posters the list shows, the partly shown one counted by its share, and the
// hero's height.
const posterRows = (page) =>
  page.evaluate(async () => {
    const { shownCatalog } = await import(new URL('screens/catalogue.js', location.href));
    const view = shownCatalog();
    return {
      rows: document.getElementById('vodScroll').clientHeight / view.measure().rowHeight,
      hero: document.getElementById('hero').getBoundingClientRect().height,
    };
  });

test('the films hero leaves more than a row and a half of posters in view and keeps its height from one title to the next', async () => {
  const { page } = await e2e.signedIn('demo', { width: 1280, height: 720 });
  await page.click('#nav [data-page="movie"]');
  await page.locator('#heroTrailer').waitFor();
  const withTrailer = await posterRows(page);
  assert.ok(withTrailer.rows >= 1.5, `${withTrailer.rows.toFixed(2)} rows at 1280×720`);
  const plot = await page.locator('#heroPlot').boundingBox();
  const trailer = await page.locator('#heroTrailer').boundingBox();
  assert.ok(plot.x + plot.width <= trailer.x && plot.height > 30, 'the summary has its two lines beside the trailer button');
  await page.setViewportSize({ width: 1920, height: 1080 });
  const tall = await posterRows(page);
  assert.ok(tall.rows >= 2.5, `${tall.rows.toFixed(2)} rows at 1920×1080`);
  await page.setViewportSize({ width: 1280, height: 720 });

  await page.focus('#vodCanvas .poster[aria-label^="Sans Résumé"]');
  await page.locator('#heroPlot', { hasText: 'Résumé non communiqué par le fournisseur.' }).waitFor();
  assert.equal((await posterRows(page)).hero, withTrailer.hero, 'a title without details');
  await page.click('#folderList button:has-text("Tous les films")');
  await page.locator('#heroTitle', { hasText: 'Votre prochaine séance commence ici' }).waitFor();
  assert.equal((await posterRows(page)).hero, withTrailer.hero, 'no title chosen');
  assert.deepEqual(page.problems, []);
});

test('a series: found by search, its episode list, and the episode choice for an outside player', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.click('#nav [data-page="search"]');
  await page.fill('#searchQuery', 'Série Essai');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.result-tile', { hasText: 'La Série Essai' }).click();
  await page.locator('#modal .modal-title', { hasText: 'La Série Essai' }).waitFor();
  await sheetLoaded(page);
  assert.equal(await page.textContent('#modal .detail-status'), '2019 · Comédie · Note : 8');
  assert.equal(await page.textContent('#modal .detail-synopsis'), 'Deux saisons d’essai.');
  assert.deepEqual(await page.$$eval('#modal .dialog-actions button', (list) => list.map((b) => b.textContent)), [
    'Choisir une saison / un épisode',
    'Lancer depuis un lecteur externe',
    'Ajouter aux favoris',
  ]);
  await screenshots(page, 'details-series');
  await page.setViewportSize({ width: 1280, height: 800 });

  await page.click('#modal button:text-is("Lancer depuis un lecteur externe")');
  await page.locator('#modal .modal-title', { hasText: 'Épisode à lire dans le lecteur externe' }).waitFor();
  const rows = await page.$$eval('#modal .episode-row', (list) => list.map((row) => row.textContent));
  assert.equal(rows.length, 3);
  assert.deepEqual(rows.map((row) => row.replace(/ · [^·]*$/, '')), ['S1 · Épisode 1', 'S1 · Épisode 2', 'S2 · Épisode 1']);
  await page.click('#modal .episode-row >> nth=2');
  await page.locator('#modal .modal-title', { hasText: 'Choisir un lecteur externe' }).waitFor();

  await page.keyboard.press('Escape');
  await page.locator('.result-tile', { hasText: 'La Série Essai' }).click();
  await page.click('#modal button:text-is("Choisir une saison / un épisode")');
  await page.locator('#modal .picker-season', { hasText: 'Saison 2' }).waitFor();
  assert.equal(await page.textContent('#modal .modal-title'), 'La Série Essai');
  await page.click('#modal .picker-list button >> nth=0');
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#playerKind'), 'Séries');
  assert.deepEqual(page.problems, []);
});

test('a channel: its versions from the TV page play in the preview; a replay version asks for a programme', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.locator('#tvCanvas .channel-row').first().waitFor();
  await page.click('#channelVersions');
  await page.locator('#toast', { hasText: 'Sélectionnez une chaîne.' }).waitFor();
  assert.equal(await dialogOpen(page), false);
  // The two qualities of one channel share a row.
  await page.locator('#tvCanvas .channel-row[aria-label="Canal Essai"]').locator('.channel-head').click();
  await page.locator('#previewCaption', { hasText: 'Canal Essai' }).waitFor();
  await page.click('#channelVersions');
  await page.locator('#modal .modal-title', { hasText: 'Versions · Canal Essai' }).waitFor();
  assert.deepEqual(await page.$$eval('#modal .episode-row', (list) => list.map((row) => row.textContent)), [
    'Canal Essai HD',
    'Canal Essai',
  ]);
  await screenshots(page, 'details-channel-versions');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('#modal .episode-row:text-is("Canal Essai HD")');
  await page.locator('#previewCaption', { hasText: 'Canal Essai HD' }).waitFor();
  assert.equal(await dialogOpen(page), false);
  assert.equal(await page.isHidden('#fullPlayer'), true, 'a version plays in the preview');

  // A channel with one version lists itself.
  await page.locator('#tvCanvas .channel-row[aria-label="Chaîne Seule"]').locator('.channel-head').click();
  await page.click('#channelVersions');
  await page.locator('#modal .modal-title', { hasText: 'Versions · Chaîne Seule' }).waitFor();
  assert.deepEqual(await page.$$eval('#modal .episode-row', (list) => list.map((row) => row.textContent)), ['Chaîne Seule']);
  await page.keyboard.press('Escape');

  await page.click('#nav [data-page="replay"]');
  await page.locator('#tvCanvas .channel-row[aria-label="Canal Essai"]').locator('.channel-head').click();
  await page.locator('#modal .modal-title', { hasText: 'Replay · Canal Essai' }).waitFor();
  await page.keyboard.press('Escape');
  await page.click('#channelVersions');
  await page.locator('#modal .modal-title', { hasText: 'Versions · Canal Essai' }).waitFor();
  await page.click('#modal .episode-row:text-is("Canal Essai HD")');
  await page.locator('#toast', { hasText: 'Sélectionnez un programme Replay de cette version.' }).waitFor();
  assert.equal(await dialogOpen(page), true);
  assert.deepEqual(page.problems, []);
});
