// Which update the page offers, from the options answer and the running program's summary.
import test from 'node:test';
import assert from 'node:assert/strict';
import { linuxUpdate, offersUpdate, sizeText } from '../../ui/screens/update.js';

const running = { version: '1.0.0', version_code: 1 };
const record = { available: true, version_code: 2, version_name: '1.1.0', sha256: 'a'.repeat(64), size: 4096 };

test('the Linux record comes from updates.linux, else from update published for Linux', () => {
  const cases = [
    [{ updates: { linux: record } }, record],
    [{ updates: { windows: record }, update: { ...record, platform: 'linux' } }, { ...record, platform: 'linux' }],
    [{ updates: { windows: record } }, null],
    [{ update: { ...record, platform: 'android' } }, null],
    [{}, null],
    [null, null],
  ];
  for (const [options, expected] of cases) assert.deepEqual(linuxUpdate(options), expected, JSON.stringify(options));
});

test('only an available record with a greater version code is offered', () => {
  const cases = [
    [record, true],
    [{ ...record, version_code: '2' }, true],
    [{ ...record, available: undefined }, true],
    [{ ...record, version_code: 1 }, false],
    [{ ...record, available: false }, false],
    [{ ...record, available: 0 }, false],
    [{ ...record, version_code: 'deux' }, false],
    [null, false],
  ];
  for (const [candidate, expected] of cases) assert.equal(offersUpdate(candidate, running), expected, JSON.stringify(candidate));
});

test('the size is shown in whole mebibytes', () => {
  assert.equal(sizeText(70 * 1048576), '70 Mio');
  assert.equal(sizeText(70 * 1048576 + 600000), '71 Mio');
  assert.equal(sizeText(4096), '0 Mio');
});
