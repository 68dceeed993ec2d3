// The page's scripts as the browser loads them: every module resolves its imports, and the text
// rules load both as a plain script and as an import.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import vm from 'node:vm';

const ui = new URL('../../ui/', import.meta.url);

test('every module of the page loads and the screens table names functions', async () => {
  const folders = ['core/', 'player/', 'screens/', 'views/'];
  const files = folders.flatMap((folder) => readdirSync(new URL(folder, ui)).map((name) => folder + name));
  for (const file of [...files, 'screens.js']) await import(new URL(file, ui));
  const { SCREENS } = await import(new URL('screens.js', ui));
  for (const [page, open] of Object.entries(SCREENS)) assert.equal(typeof open, 'function', page);
});

test('the text rules publish VORNEXRules as a plain script and as an import', async () => {
  const sandbox = {};
  vm.runInNewContext(readFileSync(new URL('catalog-rules.js', ui), 'utf8'), sandbox);
  await import(new URL('catalog-rules.js', ui));
  for (const rules of [sandbox.VORNEXRules, globalThis.VORNEXRules]) {
    const cases = [
      ['Séries', 'series'],
      ['ÉVÉNEMENTS Noël', 'evenements noel'],
      ['', ''],
      [undefined, ''],
      [null, ''],
    ];
    for (const [text, expected] of cases) assert.equal(rules.normalized(text), expected, String(text));
  }
});
