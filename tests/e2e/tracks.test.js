// The track dialog in Chromium against vornex-headless playing the fake film (English audio first
// and the file's default, French second, French subtitles marked default): it shows the tracks the
// player uses, and opened again after a choice, made in it or elsewhere, it shows the new ones.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, fromDetails, screenshots, suite } = require('./harness');
const { until } = require('./desktop');

const e2e = suite(path.join(__dirname, 'scenario.json'));
const WAIT_MS = 15000;
const api = (page, method, args) => callModule(page, '/core/api.js', 'api', method, args);

async function openTracks(page) {
  await page.click('#fullPlayer [data-control="tracks"]');
  await page.locator('#modal .modal-title', { hasText: 'Audio et sous-titres' }).waitFor();
}

// What one selector of the dialog shows closed, its first entry, and the entries marked in use.
function selector(page, title) {
  return page.$eval(`#modal select[aria-label="${title}"]`, (select) => ({
    shown: select.selectedOptions[0].textContent,
    first: `${select.options[0].textContent}${select.options[0].disabled ? ' (désactivé)' : ''}`,
    marked: [...select.options].map((entry) => entry.textContent).filter((label) => label.endsWith(' (en cours)')),
  }));
}

async function expectShown(page, title, label) {
  assert.deepEqual(await selector(page, title), { shown: label, first: 'Choisir une piste… (désactivé)', marked: [label] });
}

test('the dialog shows the tracks in use, and after a choice the new ones', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.click('#nav [data-page="movie"]');
  await fromDetails(page, page.locator('#vodCanvas .poster').first(), 'Lancer le film');
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();

  // The player takes the French audio and keeps the default subtitles off at its first reports.
  let answer = null;
  const ids = await until(async () => {
    answer = await api(page, 'player.tracks');
    const french = answer.audio.find((track) => /fran/i.test(track.name));
    const subtitle = answer.subtitles.find((track) => track.id >= 0);
    const settled = french && subtitle && answer.audio_in_use === french.id && answer.subtitles_in_use === -1;
    return settled && { subtitle: subtitle.id };
  }, WAIT_MS, () => `French audio and no subtitles in ${JSON.stringify(answer)}`);

  await openTracks(page);
  await expectShown(page, 'Langue audio', 'Français (en cours)');
  await expectShown(page, 'Sous-titres', 'Désactivés (en cours)');
  await screenshots(page, 'player-tracks-in-use');

  // The selector follows the player's answer at once, and so does the dialog opened again.
  await page.selectOption('#modal select[aria-label="Langue audio"]', { label: 'Anglais' });
  await page.locator('#toast', { hasText: 'Piste sélectionnée.' }).waitFor();
  await until(async () => (await selector(page, 'Langue audio')).shown === 'Anglais (en cours)', WAIT_MS, 'the choice marked');
  await expectShown(page, 'Langue audio', 'Anglais (en cours)');
  await page.click('#closeModal');
  await openTracks(page);
  await expectShown(page, 'Langue audio', 'Anglais (en cours)');
  await expectShown(page, 'Sous-titres', 'Désactivés (en cours)');
  await page.click('#closeModal');

  // A track switched on outside the dialog shows too: the dialog reads the player, not its memory.
  await api(page, 'player.track', { kind: 'subtitles', id: ids.subtitle });
  await openTracks(page);
  await expectShown(page, 'Sous-titres', 'Français (en cours)');
  await expectShown(page, 'Langue audio', 'Anglais (en cours)');
});
