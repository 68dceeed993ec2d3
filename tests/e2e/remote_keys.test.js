// The page driven as with a TV remote, using only the arrows, Enter, Escape and the channel keys:
// from the sign-in screen to a channel in full screen and back, along its guide, then to a film's
// details and back. At every step the focus is on a visible control the user can see.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { openPage, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'scenario.json'));

// What has the focus: enough of it to name it in an assertion.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return { tag: 'BODY', visible: false };
    const { width, height } = element.getBoundingClientRect();
    return {
      tag: element.tagName,
      id: element.id,
      classes: element.className,
      text: (element.getAttribute('aria-label') || element.textContent || '').trim(),
      index: element.dataset.index ?? element.closest('[data-index]')?.dataset.index,
      visible: width > 0 && height > 0 && !element.closest('[hidden]'),
    };
  });
}

async function press(page, ...keys) {
  for (const key of keys) await page.keyboard.press(key);
}

// Waits until the focus is where `wanted` says, then gives it.
async function focusBecomes(page, wanted, what) {
  const end = Date.now() + 10000;
  for (;;) {
    const now = await focused(page);
    if (wanted(now)) return now;
    if (Date.now() > end) assert.fail(`${what}: the focus is on ${JSON.stringify(now)}`);
    await page.waitForTimeout(100);
  }
}

const playing = (page) =>
  page.evaluate(async () => {
    const { fullScreen, playingItem } = await import(new URL('core/playing.js', location.href));
    const item = playingItem();
    return { full: fullScreen(), id: item ? String(item.id) : '', name: item ? item.name : '' };
  });

// Waits until what plays (`{ full, id }`) satisfies `wanted`.
async function playingBecomes(page, wanted, what) {
  const end = Date.now() + 15000;
  for (;;) {
    const now = await playing(page);
    if (wanted(now)) return now;
    if (Date.now() > end) assert.fail(`${what}: ${JSON.stringify(now)}`);
    await page.waitForTimeout(100);
  }
}

test('arrows, Enter and Escape lead from the sign-in to a channel in full screen, along its guide, to a film’s details and back', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch, { width: 1280, height: 720 });
  await page.locator('#server option', { hasText: 'VORNEX Or' }).waitFor({ state: 'attached' });

  // Sign-in: the range chosen with Down, each field left with Enter, the last one sends the form.
  await focusBecomes(page, (f) => f.id === 'server', 'on the sign-in screen');
  await press(page, 'ArrowDown', 'Enter');
  await focusBecomes(page, (f) => f.id === 'username', 'after the range');
  await page.keyboard.type('demo');
  await press(page, 'Enter');
  await focusBecomes(page, (f) => f.id === 'password', 'after the user name');
  await page.keyboard.type('demo');
  await press(page, 'Enter');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await focusBecomes(page, (f) => f.text === 'Chaînes TV' && f.visible, 'once the account opened');

  // Menu → folders → channels; Enter plays in the preview, Enter again fills the screen.
  await press(page, 'ArrowRight');
  await focusBecomes(page, (f) => f.text === 'Toutes les chaînes', 'Right from the menu');
  await page.locator('#tvCanvas .channel-row').first().waitFor();
  await press(page, 'ArrowRight');
  await focusBecomes(page, (f) => f.classes.includes('channel-row') && f.index === '0', 'Right from the folders');
  await press(page, 'Enter');
  await playingBecomes(page, (state) => state.id !== '' && !state.full, 'Enter plays the channel in the preview');
  const channelOne = (await playing(page)).id;
  await press(page, 'Enter');
  await playingBecomes(page, (state) => state.full, 'Enter on the channel playing fills the screen');

  // In full screen the channel keys and a typed number change channel.
  await press(page, 'PageUp');
  await playingBecomes(page, (state) => state.full && state.id !== channelOne, 'Page Up goes to the next channel');
  await press(page, '1');
  assert.equal(await page.textContent('#channelEntry'), '1');
  await playingBecomes(page, (state) => state.full && state.id === channelOne, 'typing 1 goes back to channel 1');
  await page.locator('#channelEntry').waitFor({ state: 'hidden' });

  // Escape leaves full screen onto the row of the channel playing.
  await press(page, 'Escape');
  await playingBecomes(page, (state) => !state.full, 'Escape leaves full screen');
  await focusBecomes(page, (f) => f.classes.includes('channel-row') && f.index === '0' && f.visible, 'after full screen');

  // Right goes along the guide, and the programme panel follows the programme with the focus.
  await press(page, 'ArrowRight');
  const onAir = await focusBecomes(page, (f) => f.classes.includes('guide-cell'), 'Right on a channel row');
  await press(page, 'ArrowRight');
  const later = await focusBecomes(page, (f) => f.classes.includes('guide-cell') && f.text !== onAir.text, 'Right along the guide');
  await page.waitForFunction((title) => title.startsWith(document.getElementById('programTitle').textContent), later.text);

  // Left comes back along the guide: to the programme on air, past an earlier one the grid may show,
  // then to the channel.
  await press(page, 'ArrowLeft');
  await focusBecomes(page, (f) => f.text === onAir.text, 'Left back to the programme on air');
  for (let presses = 0; presses < 2 && !(await focused(page)).classes.includes('channel-row'); presses += 1) {
    await press(page, 'ArrowLeft');
  }
  await focusBecomes(page, (f) => f.classes.includes('channel-row'), 'Left back along the guide');

  // Back to the menu, down to "Films", into the posters.
  await press(page, 'ArrowLeft');
  await focusBecomes(page, (f) => f.text === 'Toutes les chaînes', 'Left from the channels');
  await press(page, 'ArrowLeft');
  await focusBecomes(page, (f) => f.text === 'Chaînes TV', 'Left from the folders');
  await press(page, 'ArrowDown', 'ArrowDown', 'Enter');
  await page.locator('#vodCanvas .poster').first().waitFor();
  await focusBecomes(page, (f) => f.text === 'Films' && f.visible, 'on the films page');
  await press(page, 'ArrowRight', 'ArrowRight');
  const poster = await focusBecomes(page, (f) => f.classes.includes('poster') && f.index === '0', 'Right to the posters');
  await page.waitForFunction((name) => name.startsWith(document.getElementById('heroTitle').textContent), poster.text);

  // Enter opens the film's details, the arrows go along its actions, Escape comes back to the poster.
  await press(page, 'Enter');
  await page.locator('#modal .dialog-actions').waitFor();
  const action = await focusBecomes(page, (f) => f.tag === 'BUTTON' && f.visible, 'in the details');
  await press(page, 'ArrowRight');
  await focusBecomes(page, (f) => f.tag === 'BUTTON' && f.text !== action.text, 'Right along the details’ actions');
  await press(page, 'Escape');
  await page.locator('#modal').waitFor({ state: 'hidden' });
  await focusBecomes(page, (f) => f.classes.includes('poster') && f.index === '0' && f.visible, 'after the details');
  // Escape unfolds the menu the details folded away, the focus staying on the poster.
  await press(page, 'Escape');
  await page.locator('#nav').waitFor({ state: 'visible' });
  await focusBecomes(page, (f) => f.classes.includes('poster') && f.visible, 'once the menu came back');
  assert.deepEqual(page.problems, []);
});
