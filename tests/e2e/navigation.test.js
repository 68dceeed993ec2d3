// Moving through the shell with the keyboard, and how its pages look at the usual window sizes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

const focused = (page) => page.evaluate(() => document.activeElement.textContent);

test('arrow keys move through the navigation column and the folders; Enter opens', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.focus('#nav [data-page="live"]');
  for (const [key, expected] of [
    ['ArrowDown', 'Replay'],
    ['ArrowDown', 'Films'],
    ['ArrowUp', 'Replay'],
    ['Home', 'Favoris'],
    ['ArrowUp', 'Favoris'],
    ['End', 'Paramètres'],
    ['ArrowDown', 'Paramètres'],
    ['ArrowUp', 'Programmes du jour'],
  ]) {
    await page.keyboard.press(key);
    assert.equal(await focused(page), expected, key);
  }
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#pageTitle'), 'Programmes du jour');

  await page.focus('#nav [data-page="movie"]');
  await page.keyboard.press('Enter');
  await page.locator('#folderList button', { hasText: 'Films générés 1' }).waitFor();
  assert.equal(await page.textContent('#pageTitle'), 'Films');
  await page.fill('#folderSearch', 'films');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'Tous les films');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(page), 'Films générés 1');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#folderList button.active'), 'Films générés 1');
  assert.deepEqual(page.problems, []);
});

test('screenshots of the catalogue and settings pages', async () => {
  const { page } = await e2e.signedIn('salon');
  await page.click('#nav [data-page="movie"]');
  await page.locator('#folderList button', { hasText: 'Films générés 3' }).waitFor();
  await screenshots(page, 'films');
  await page.click('#nav [data-page="settings"]');
  await page.locator('.card', { hasText: 'Application et connexion' }).waitFor();
  await screenshots(page, 'settings');
  assert.deepEqual(page.problems, []);
});
