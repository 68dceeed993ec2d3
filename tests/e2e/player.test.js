// The player screen in Chromium against vornex-headless, which really plays the fake services'
// film, episodes and channels with dummy outputs: status and seek bar follow the playback, the
// resume question, full screen in and out, the controls that hide without activity, the next
// episode, another account, and the recovery attempt after an error.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { fromDetails, recordCalls, screenshots, signIn, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'scenario.json'));
const CHROME_DELAY_MS = 5000;

// Resolves with the condition's first true value, checked every 50 ms for at most 10 s.
async function until(condition, what) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) assert.fail(`never true: ${typeof what === 'function' ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The arguments of every `method` call the page sends from now on.
function recordArgs(page, method) {
  const sent = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc')) return;
    const body = JSON.parse(request.postData());
    if (body.method === method) sent.push(body.args);
  });
  return sent;
}

// The element's rectangle as the page reports it to the core.
function hostRect(page, id) {
  return page.$eval(`#${id}`, (host) => {
    const rect = host.getBoundingClientRect();
    return { x: Math.round(rect.x), y: Math.round(rect.y), width: Math.round(rect.width), height: Math.round(rect.height) };
  });
}

// Waits until the last layout sent places the picture on `id` with the given flags.
function layoutOn(page, layouts, id, flags) {
  let rect = null;
  return until(
    async () => {
      rect = await hostRect(page, id);
      const last = layouts[layouts.length - 1];
      const placed = last && ['x', 'y', 'width', 'height'].every((key) => last[key] === rect[key]);
      return placed && last.visible === flags.visible && last.full === flags.full && last;
    },
    () => `layout ${JSON.stringify(layouts[layouts.length - 1])} on ${id} ${JSON.stringify({ ...rect, ...flags })}`,
  );
}

// The seek bar's value and maximum, in milliseconds.
function seekBar(page) {
  return page.$eval('#seek', (seek) => ({ value: Number(seek.value), max: Number(seek.max), disabled: seek.disabled }));
}

async function playingName(page) {
  return page.evaluate(async () => {
    const { playingItem } = await import(new URL('core/playing.js', location.href));
    const playing = playingItem();
    return playing && playing.name;
  });
}

// Resolves once the page has asked the player's state `count` times since `from`.
function waitForPolls(calls, from, count) {
  return until(() => calls.slice(from).filter((method) => method === 'player.state').length >= count, 'the page polls the player');
}

// The core's own answer to `player.state`, asked through the page.
function coreState(page) {
  return page.evaluate(async () => (await import(new URL('core/api.js', location.href))).api('player.state'));
}

async function openMovies(page) {
  await page.click('#nav [data-page="movie"]');
  await page.locator('#vodCanvas .poster').first().waitFor();
}

test('a film plays in full screen: status, seek bar, pause, jumps, resume question', async () => {
  const { page } = await e2e.signedIn('demo');
  const calls = recordCalls(page);
  await openMovies(page);
  const posters = page.locator('#vodCanvas .poster');
  const first = await posters.nth(0).getAttribute('aria-label');
  await fromDetails(page, posters.nth(0), 'Lancer le film');

  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#playerKind'), 'Films');
  assert.equal(await page.textContent('#playerTitle'), first);
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  await page.locator('#timeLength', { hasText: '02:10' }).waitFor();
  await page.waitForFunction(() => Number(document.getElementById('seek').value) >= 1000);
  const moving = await seekBar(page);
  assert.equal(moving.disabled, false);
  assert.ok(moving.max >= 129000 && moving.max <= 131000, `length ${moving.max}`);
  assert.match(await page.textContent('#timePosition'), /^00:0\d$/);

  await page.click('#fullPlayer [data-control="tracks"]');
  await page.locator('#modal select[aria-label="Sous-titres"] option', { hasText: 'Désactivés' }).waitFor({ state: 'attached' });
  await screenshots(page, 'player-tracks');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.selectOption('#modal select[aria-label="Sous-titres"]', { label: 'Désactivés' });
  await page.locator('#toast', { hasText: 'Piste sélectionnée.' }).waitFor();
  await page.click('#closeModal');

  await page.fill('#volume', '40');
  await until(async () => (await coreState(page)).state.volume === 40, 'the volume reached the player');

  await page.click('#pauseFull');
  await page.locator('#playStatus', { hasText: 'En pause' }).waitFor();
  assert.equal(await page.textContent('#pauseFull'), 'Lecture');
  await page.click('[data-control="forward"] >> visible=true');
  await page.waitForFunction(() => Number(document.getElementById('seek').value) >= 30000);
  await page.click('#pauseFull');
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  assert.equal(await page.textContent('#pauseFull'), 'Pause');

  // Another film stops this one at about 30 s, which is kept as its resume point.
  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  await fromDetails(page, posters.nth(1), 'Lancer le film');
  await page.locator('#playerTitle', { hasText: await posters.nth(1).getAttribute('aria-label') }).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });

  await fromDetails(page, posters.nth(0), 'Lancer le film');
  await page.locator('#modal .modal-title', { hasText: 'Reprendre la lecture ?' }).waitFor();
  assert.match(await page.textContent('#modalBody'), /Reprendre à 00:3\d/);
  await page.click('#modal button:text-is("Depuis le début")');
  await page.locator('#modal').waitFor({ state: 'hidden' });
  await page.locator('#playerTitle', { hasText: first }).waitFor();
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  assert.ok((await seekBar(page)).value < 15000, 'started again from the beginning');

  // "Fermer" answers nothing: the film goes on where it is and nothing else starts.
  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  await fromDetails(page, posters.nth(0), 'Lancer le film');
  await page.locator('#modal .modal-title', { hasText: 'Reprendre la lecture ?' }).waitFor();
  const sentBefore = calls.length;
  await page.click('#closeModal');
  await page.locator('#modal').waitFor({ state: 'hidden' });
  await waitForPolls(calls, sentBefore, 2);
  assert.deepEqual(calls.slice(sentBefore).filter((method) => method === 'play'), []);
  assert.equal(await page.isHidden('#fullPlayer'), true);
  assert.equal(await playingName(page), first);
  assert.deepEqual(page.problems, []);
});

test('a channel plays in the preview, goes full screen and back, and its controls hide without activity', async () => {
  const { page } = await e2e.signedIn('demo');
  const layouts = recordArgs(page, 'player.layout');
  const calls = recordCalls(page);
  const row = page.locator('#tvCanvas .channel-row').first();
  await row.click();
  await page.locator('#miniControls').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
  assert.equal(await page.isHidden('#fullPlayer'), true);
  const name = await playingName(page);
  assert.equal(await page.textContent('#previewCaption'), name);
  await layoutOn(page, layouts, 'videoPreview', { visible: true, full: false });
  await screenshots(page, 'player-preview');

  // The native picture reports its double-clicks; Escape comes back.
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.evaluate(() => window.dispatchEvent(new Event('native-video-double-click')));
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#playerKind'), 'Chaînes TV');
  assert.equal(await page.textContent('#playerTitle'), name);
  await layoutOn(page, layouts, 'videoFull', { visible: true, full: true });
  await page.keyboard.press('Escape');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  await layoutOn(page, layouts, 'videoPreview', { visible: true, full: false });
  assert.equal(await page.isVisible('#folders'), true, 'Escape only left full screen');

  // Without a picture over it, the preview's own double-click does the same.
  await page.dblclick('#videoPreview');
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  const overlay = await hostRect(page, 'videoFull');

  // A dialog over the picture hides it; closing it brings it back.
  await page.click('#fullPlayer [data-control="tracks"]');
  await page.locator('#modal .modal-title', { hasText: 'Audio et sous-titres' }).waitFor();
  await layoutOn(page, layouts, 'videoFull', { visible: false, full: true });
  await page.click('#closeModal');
  await layoutOn(page, layouts, 'videoFull', { visible: true, full: true });

  // Five seconds without activity give the whole screen to the picture.
  await page.locator('#fullPlayer.chrome-hidden').waitFor({ timeout: CHROME_DELAY_MS + 5000 });
  assert.equal(await page.isHidden('#closePlayer'), true);
  const whole = await layoutOn(page, layouts, 'videoFull', { visible: true, full: true });
  assert.deepEqual([whole.x, whole.y, whole.width, whole.height], [0, 0, 1280, 720]);
  assert.ok(whole.height > overlay.height);
  await page.keyboard.press('Shift');
  await page.locator('#fullPlayer:not(.chrome-hidden)').waitFor();
  await layoutOn(page, layouts, 'videoFull', { visible: true, full: true });
  await page.locator('#fullPlayer.chrome-hidden').waitFor({ timeout: CHROME_DELAY_MS + 5000 });
  await page.evaluate(() => window.dispatchEvent(new Event('native-player-activity')));
  await page.locator('#fullPlayer:not(.chrome-hidden)').waitFor();

  // Space pauses in full screen, and the controls stay while paused.
  await page.keyboard.press('Space');
  await page.locator('#playStatus', { hasText: 'En pause' }).waitFor();
  assert.ok(calls.includes('player.pause'));
  await page.keyboard.press('Space');
  await page.locator('#playStatus', { hasText: 'En cours' }).waitFor();
  // In a text field, even one left focused under the overlay, Space is a space.
  await page.focus('#folderSearch');
  const pauses = calls.filter((method) => method === 'player.pause').length;
  await page.keyboard.press('Space');
  assert.equal(await page.inputValue('#folderSearch'), ' ');
  await waitForPolls(calls, calls.length, 2);
  assert.equal(calls.filter((method) => method === 'player.pause').length, pauses);
  assert.equal(await page.textContent('#playStatus'), 'En cours');
  await page.fill('#folderSearch', '');

  await screenshots(page, 'player-full', async () => {
    await page.mouse.move(10, 10);
    await page.mouse.move(20, 20);
    await page.locator('#fullPlayer:not(.chrome-hidden)').waitFor();
  });

  // Outside text fields the arrows jump 30 s and change the volume, M mutes and unmutes, F leaves.
  await page.evaluate(() => document.activeElement.blur());
  const volumes = recordArgs(page, 'player.volume');
  const seeks = () => calls.filter((method) => method === 'player.seek').length;
  const seeksBefore = seeks();
  await page.keyboard.press('ArrowLeft');
  await until(() => seeks() === seeksBefore + 1, 'ArrowLeft seeks');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('m');
  await page.keyboard.press('Shift+M');
  await until(() => volumes.length === 3, 'three volume changes');
  assert.deepEqual(volumes.map((args) => args.volume), [70, 0, 70]);
  assert.equal(await page.inputValue('#volume'), '70');
  await page.keyboard.press('f');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  assert.deepEqual(page.problems, []);
});

test('opening another account stops what plays and gives the preview back its invitation', async () => {
  const { page } = await e2e.signedIn('demo');
  const layouts = recordArgs(page, 'player.layout');
  await page.locator('#tvCanvas .channel-row').first().locator('.channel-head').click();
  await page.locator('#miniControls').waitFor({ state: 'visible' });
  await page.dblclick('#videoPreview');
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });

  await page.click('#closePlayer');
  await page.locator('#fullPlayer').waitFor({ state: 'hidden' });
  await layoutOn(page, layouts, 'videoPreview', { visible: true, full: false });
  await page.click('#nav [data-page="settings"]');
  await layoutOn(page, layouts, 'videoPreview', { visible: false, full: false });
  await page.click('#otherPage button:text-is("Ajouter un compte")');
  await signIn(page, 'VORNEX Or', 'soon', 'soon');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await page.locator('#tvCanvas .channel-row').first().waitFor();

  assert.equal(await playingName(page), null);
  assert.equal(await page.textContent('#previewCaption'), 'Votre direct');
  assert.equal(await page.isVisible('#miniControls'), false);
  assert.equal(await page.isHidden('#fullPlayer'), true);
  await layoutOn(page, layouts, 'videoPreview', { visible: false, full: false });
  const core = await coreState(page);
  assert.equal(core.title, undefined, 'the core still plays something');
  assert.deepEqual(page.problems, []);
});

test('the channel watched last plays again in the preview when the account opens', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.locator('#tvCanvas .channel-row').nth(1).locator('.channel-head').click();
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
  const name = await playingName(page);
  await page.reload();
  await page.locator('#previewCaption', { hasText: name }).waitFor();
  await page.locator('#programTime', { hasText: name }).waitFor();
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
  assert.equal(await playingName(page), name);
  assert.equal(await page.isHidden('#fullPlayer'), true);
  assert.deepEqual(page.problems, []);
});

test('an episode offers the next one, and at its end counts down and plays it on its own', async () => {
  const { page } = await e2e.signedIn('demo');
  const calls = recordCalls(page);
  await page.click('#nav [data-page="series"]');
  await fromDetails(page, page.locator('#vodCanvas .poster').first(), 'Choisir une saison / un épisode');
  const choices = page.locator('#modal .picker-list button');
  await choices.first().waitFor();
  // Each choice reads "Épisode n · title", then the duration in its own element.
  const titles = await choices.evaluateAll((list) => list.map((choice) => choice.firstChild.textContent.replace(/^Épisode \d+ · /, '')));
  await choices.first().click();
  await page.locator('#playerTitle', { hasText: titles[0] }).waitFor();
  assert.equal(await page.textContent('#playerKind'), 'Séries');
  await page.locator('#nextEpisode').waitFor({ state: 'visible' });
  assert.equal(await page.isHidden('#nextCountdown'), true);

  await page.click('#nextEpisode');
  await page.locator('#playerTitle', { hasText: titles[1] }).waitFor();
  assert.ok(calls.includes('player.next'));

  // Released at its end, the seek bar takes the episode there; the next one follows after 10 s.
  await page.locator('#timeLength', { hasText: '02:10' }).waitFor();
  // The second episode's own state first: the first one's length reads the same, and the bar is
  // greyed while the new one opens.
  await page.waitForFunction(() => {
    const bar = document.getElementById('seek');
    return !bar.disabled && bar.max === '130000' && Number(bar.value) < 130000;
  });
  await page.focus('#seek');
  await page.keyboard.press('End');
  await page.locator('#nextCountdown', { hasText: /^Épisode suivant dans (10|9|8) s$/ }).waitFor();
  await page.locator('#nextCountdown', { hasText: /^Épisode suivant dans [1-3] s$/ }).waitFor({ timeout: 15000 });
  await page.locator('#playerTitle', { hasText: titles[2] }).waitFor({ timeout: 15000 });
  await page.locator('#nextCountdown').waitFor({ state: 'hidden' });
  assert.equal(await playingName(page), titles[2]);
  assert.equal(await page.textContent('#previewCaption'), titles[2]);
  assert.deepEqual(page.problems, []);
});

test('a film the provider refuses: one recovery attempt, then the error stays without another', async () => {
  const { page } = await e2e.signedIn('demo');
  await e2e.fake.control('faults', { match: { path_prefix: '/prov/main/movie/' }, mode: 'status', status: 404, times: 0 });
  try {
    const calls = recordCalls(page);
    await openMovies(page);
    await fromDetails(page, page.locator('#vodCanvas .poster').first(), 'Lancer le film');
    // The film played in an earlier test has a resume point: the question comes first.
    const fromStart = page.locator('#modal button:text-is("Depuis le début")');
    const unavailable = page.locator('#playStatus', { hasText: 'Lecture indisponible' });
    await fromStart.or(unavailable).first().waitFor();
    if (await fromStart.isVisible()) await fromStart.click();
    await unavailable.waitFor();
    await page.locator('#toast', { hasText: 'Lecture indisponible. Réessayez ou activez la compatibilité dans Paramètres.' }).waitFor();
    await waitForPolls(calls, calls.length, 3);
    assert.equal(calls.filter((method) => method === 'player.recover').length, 1, calls.join());
    assert.deepEqual(page.problems, []);
  } finally {
    await e2e.fake.control('faults/clear');
  }
});
