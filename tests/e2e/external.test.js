// The external-player chooser and the M3U export against vornex-headless playing the fake film. A
// stub "mpv" on the player's PATH records its arguments, the proxy and plug-in variables it
// inherited, and the playlist's mode and content.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { callModule, fromDetails, openPage, screenshots, signIn, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'scenario.json'));
const NOT_INSTALLED = 'Ce lecteur n’est pas installé sur cet ordinateur.';
// The proxy the user had set before starting VORNEX: the player must get it back, not ours.
const USERS_PROXY = 'http://127.0.0.1:1/';

function stubPlayer(folder) {
  const bin = path.join(folder, 'bin');
  const record = path.join(folder, 'record.txt');
  fs.mkdirSync(bin);
  fs.writeFileSync(
    path.join(bin, 'mpv'),
    '#!/bin/sh\n' +
      '{ for a in "$@"; do echo "arg=$a"; done; echo "proxy=${http_proxy:-none}";' +
      ' echo "plugins=${VLC_PLUGIN_PATH:-none}"; echo "mode=$(stat -c %a "$1")"; cat "$1"; }' +
      ` > '${record}.tmp' && mv '${record}.tmp' '${record}'\n`,
    { mode: 0o755 },
  );
  return { bin, record };
}

async function until(condition, what) {
  const deadline = Date.now() + 15000;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`never true: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// A page signed in to "demo" on a player whose PATH starts with the stub's folder.
async function signedInWithStub(bin) {
  const env = { PATH: `${bin}:${process.env.PATH}`, http_proxy: USERS_PROXY, VLC_PLUGIN_PATH: '' };
  const player = await e2e.startPlayer({ env });
  const page = await openPage(e2e.browser, player.launch);
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  return { player, page };
}

// The same with a film playing in full screen.
async function playingFilm(bin) {
  const { player, page } = await signedInWithStub(bin);
  await page.click('#nav [data-page="movie"]');
  const poster = page.locator('#vodCanvas .poster').first();
  await poster.waitFor();
  const title = await poster.getAttribute('aria-label');
  await fromDetails(page, poster, 'Lancer le film');
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  return { player, page, title };
}

async function openChooser(page) {
  await page.click('#fullPlayer [data-control="external"]');
  await page.locator('#modal .modal-title', { hasText: 'Choisir un lecteur externe' }).waitFor();
}

test('what plays goes to the chosen player: the playlist alone, our environment undone, a private file', async () => {
  const stub = stubPlayer(e2e.folder('vornex-e2e-players-'));
  const { player, page, title } = await playingFilm(stub.bin);
  await openChooser(page);
  const names = await page.$$eval('#modal .episode-row', (rows) => rows.map((row) => row.textContent));
  assert.equal(names[0], 'Lecteur par défaut du système');
  assert.ok(names.includes('mpv'), names.join(', '));
  await screenshots(page, 'external-chooser');
  await page.setViewportSize({ width: 1280, height: 800 });

  await page.click('#modal .episode-row:text-is("mpv")');
  await page.locator('#toast', { hasText: 'Lecture ouverte dans mpv.' }).waitFor();
  assert.equal(await page.isVisible('#fullPlayer'), false);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

  const seen = await until(() => fs.existsSync(stub.record) && fs.readFileSync(stub.record, 'utf8'), 'the stub player ran');
  const playlist = path.join(player.configDir, 'Lecture-externe.m3u');
  const lines = seen.split('\n');
  assert.deepEqual(lines.slice(0, 4), [`arg=${playlist}`, `proxy=${USERS_PROXY}`, 'plugins=none', 'mode=600']);
  assert.equal(lines[4], '#EXTM3U');
  assert.equal(lines[5], `#EXTINF:-1,${title}`);
  assert.match(lines[6], /^#EXTVLCOPT:http-user-agent=/);
  assert.match(seen, /\/movie\/demo\/demo\/\d+\.\w+\n$/);
  const state = await callModule(page, '/core/api.js', 'api', 'player.state');
  assert.equal(state.title, undefined, 'the internal player stopped');
  assert.deepEqual(page.problems, []);
});

test('a player that is not in the table, or no longer installed, gets the same refusal', async () => {
  const stub = stubPlayer(e2e.folder('vornex-e2e-players-'));
  const { page } = await playingFilm(stub.bin);
  const refused = await page.evaluate(async (method) => {
    const { api } = await import(new URL('core/api.js', location.href));
    return api(method, { player: 'wmp' }).then(
      () => 'opened',
      (error) => error.message,
    );
  }, 'external.current');
  assert.equal(refused, NOT_INSTALLED);

  await openChooser(page);
  fs.rmSync(path.join(stub.bin, 'mpv'));
  await page.click('#modal .episode-row:text-is("mpv")');
  await page.locator('#toast', { hasText: NOT_INSTALLED }).waitFor();
  assert.equal(fs.existsSync(stub.record), false);
  assert.equal(await page.isVisible('#fullPlayer'), true, 'the internal playback goes on');
  assert.deepEqual(page.problems, []);
});

test('the export saves the programme as an M3U download while the film goes on', async () => {
  const stub = stubPlayer(e2e.folder('vornex-e2e-players-'));
  const { page, title } = await playingFilm(stub.bin);
  await openChooser(page);
  await page.click('#modal button:text-is("iMPlayer · exporter le programme en M3U")');
  await page.locator('#modal .modal-title', { hasText: 'iMPlayer · fichier du programme' }).waitFor();
  assert.equal(await page.textContent('#modal .export-title'), title);
  await screenshots(page, 'external-export');
  await page.setViewportSize({ width: 1280, height: 800 });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#modal a.external-link')]);
  assert.equal(download.suggestedFilename(), 'Programme_VORNEX.m3u');
  const text = fs.readFileSync(await download.path(), 'utf8');
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  assert.match(text, new RegExp(`^#EXTM3U\\n#EXTINF:-1,${escaped}\\n#EXTVLCOPT:http-user-agent=.*\\n(#EXTVLCOPT:start-time=\\d+\\n)?http://.*/movie/demo/demo/\\d+\\.\\w+\\n$`));
  await page.click('#closeModal');
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  assert.equal(fs.existsSync(stub.record), false, 'no player was started');
  assert.deepEqual(page.problems, []);
});

test('from the details: a series goes out one chosen episode, a film is exported without playing', async () => {
  const stub = stubPlayer(e2e.folder('vornex-e2e-players-'));
  const { page } = await signedInWithStub(stub.bin);
  await page.click('#nav [data-page="series"]');
  await fromDetails(page, page.locator('#vodCanvas .poster').first(), 'Lancer depuis un lecteur externe');
  await page.locator('#modal .modal-title', { hasText: 'Épisode à lire dans le lecteur externe' }).waitFor();
  const rows = page.locator('#modal .episode-row');
  const labels = await rows.evaluateAll((list) => list.map((row) => row.textContent.replace(/ · [^·]*$/, '')));
  assert.deepEqual(labels.slice(3, 5), ['S1 · Épisode 4', 'S2 · Épisode 1']);
  await screenshots(page, 'external-episodes');
  await page.setViewportSize({ width: 1280, height: 800 });
  await rows.nth(4).click();
  await page.locator('#modal .modal-title', { hasText: 'Choisir un lecteur externe' }).waitFor();
  await page.click('#modal .episode-row:text-is("mpv")');
  await page.locator('#toast', { hasText: 'Lecture ouverte dans mpv.' }).waitFor();
  // Episode ids are the series id, the season and the number: season 2, episode 1 ends in 201.
  const seen = await until(() => fs.existsSync(stub.record) && fs.readFileSync(stub.record, 'utf8'), 'the stub player ran');
  assert.match(seen, /\/series\/demo\/demo\/\d+201\.\w+\n$/);

  await page.click('#showMenu');
  await page.click('#nav [data-page="movie"]');
  const poster = page.locator('#vodCanvas .poster').first();
  await poster.waitFor();
  const title = await poster.getAttribute('aria-label');
  await fromDetails(page, poster, 'Lancer depuis un lecteur externe');
  await page.click('#modal button:text-is("iMPlayer · exporter le programme en M3U")');
  await page.locator('#modal .modal-title', { hasText: 'iMPlayer · fichier du programme' }).waitFor();
  assert.equal(await page.textContent('#modal .export-title'), title);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#modal a.external-link')]);
  assert.match(fs.readFileSync(await download.path(), 'utf8'), /\/movie\/demo\/demo\/\d+\.\w+\n$/);
  const state = await callModule(page, '/core/api.js', 'api', 'player.state');
  assert.equal(state.title, undefined, 'exporting a title starts nothing');
  assert.deepEqual(page.problems, []);
});
