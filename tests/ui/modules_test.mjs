// The page's scripts as the browser loads them: every module resolves its imports.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';

const ui = new URL('../../ui/', import.meta.url);

test('every module of the page loads and the screens table names functions', async () => {
  const folders = ['core/', 'player/', 'screens/', 'views/'];
  const files = folders.flatMap((folder) => readdirSync(new URL(folder, ui)).map((name) => folder + name));
  for (const file of [...files, 'screens.js']) await import(new URL(file, ui));
  const { SCREENS } = await import(new URL('screens.js', ui));
  for (const [page, open] of Object.entries(SCREENS)) assert.equal(typeof open, 'function', page);
});

test('the text rules fold accents and case, and read a missing text as empty', async () => {
  const { normalized } = await import(new URL('catalog-rules.js', ui));
  const cases = [
    ['Séries', 'series'],
    ['ÉVÉNEMENTS Noël', 'evenements noel'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ];
  for (const [text, expected] of cases) assert.equal(normalized(text), expected, String(text));
});
