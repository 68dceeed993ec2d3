// The interface's grouping rules against the table of cases the core's grouping is tested with:
// a title must group the same way on both sides.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as rules from '../../ui/catalog-rules.js';

const cases = JSON.parse(readFileSync(new URL('../fixtures/grouping_cases.json', import.meta.url), 'utf8'));

test('canonical keys, quality ranks and groups agree with the core on every shared case', () => {
  for (const item of cases.canonical) {
    assert.equal(rules.canonical(item), item.key, `${item.kind} ${JSON.stringify(item.name)}`);
  }
  for (const { name, rank } of cases.rank) assert.equal(rules.rank({ name }), rank, name);
  for (const { rows, groups } of cases.group) {
    const shown = rules.group(rows).map(({ kind, name, versions }) => ({
      kind,
      name,
      versions: versions.map((version) => version.name),
    }));
    assert.deepEqual(shown, groups);
  }
});

test('grouping copies the rows: versions carry no versions and the input is left as it was', () => {
  const rows = [
    { kind: 'movie', id: '1', name: 'Film', versions: [{ id: 'old' }] },
    { kind: 'movie', id: '2', name: 'Film 4K' },
  ];
  const before = structuredClone(rows);
  const [head] = rules.group(rows);
  assert.deepEqual(
    head.versions.map((version) => version.id),
    ['2', '1'],
  );
  assert.ok(head.versions.every((version) => !('versions' in version)));
  assert.notEqual(head, rows[0]);
  assert.deepEqual(JSON.parse(JSON.stringify(rows)), before);
  assert.deepEqual(rules.group([]), []);
  assert.equal(rules.canonical({ name: 'Film' }), '|film|');
});
