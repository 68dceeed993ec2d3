// Pure functions of the page's shell: durations, dates, the expiry rule, panel lists and notices.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as shell from '../../ui/core/format.js';

process.env.TZ = 'Europe/Paris';

test('clock writes minutes and seconds, hours from one hour on', () => {
  const cases = [
    [0, '00:00'],
    [999, '00:00'],
    [61000, '01:01'],
    [3599000, '59:59'],
    [3725000, '1:02:05'],
    [36000000, '10:00:00'],
    [-5000, '00:00'],
    [Number.NaN, '00:00'],
    ['abc', '00:00'],
    [undefined, '00:00'],
  ];
  for (const [ms, expected] of cases) assert.equal(shell.clock(ms), expected, `clock(${ms})`);
});

test('hour and date are French local times', () => {
  // 2024-03-05 19:45 UTC is 20:45 in Paris.
  assert.equal(shell.hour(1709667900), '20:45');
  assert.equal(shell.date(1709667900), '5 mars 2024');
});

test('an account is due for the banner within fourteen days of a known end', () => {
  const now = 1_700_000_000;
  const day = 86400;
  const dated = (expires_at) => ({ expiry_state: 'dated', expires_at });
  const cases = [
    [dated(now + 13 * day), true],
    [dated(now + 14 * day), true],
    [dated(now + 14 * day + 1), false],
    [dated(now + 15 * day), false],
    [dated(now), false],
    [dated(now - day), false],
    [dated(now + 1.5), false],
    [{ expiry_state: 'unlimited', expires_at: now + day }, false],
    [{ expiry_state: 'unknown', expires_at: 0 }, false],
    [null, false],
  ];
  for (const [account, due] of cases) assert.equal(shell.expiryDue(account, now), due, JSON.stringify(account));
});

test('panel lists come bare or under their key', () => {
  assert.deepEqual(shell.listOf([{ id: '1' }], 'servers'), [{ id: '1' }]);
  assert.deepEqual(shell.listOf({ servers: [{ id: '2' }] }, 'servers'), [{ id: '2' }]);
  assert.deepEqual(shell.listOf({ servers: 'nope' }, 'servers'), []);
  assert.deepEqual(shell.listOf(null, 'servers'), []);
});

test('each notice shows once per page life, one per call', () => {
  const seen = new Set();
  const answer = {
    notices: [
      { id: 1, title: 'Maintenance', body: 'Ce soir à 23 h.' },
      { id: 2, message: 'Nouvelle gamme disponible.' },
    ],
  };
  assert.equal(shell.nextNotice(answer, seen), 'Maintenance · Ce soir à 23 h.');
  assert.equal(shell.nextNotice(answer, seen), 'Nouvelle gamme disponible.');
  assert.equal(shell.nextNotice(answer, seen), null);
  // The same id with another body is another notice.
  assert.equal(shell.nextNotice([{ id: 1, body: 'Reporté.' }], seen), 'Reporté.');
});

test('the badge names the open account and its family profile', () => {
  const summary = {
    family_name: 'Principal',
    accounts: [
      { id: 'a', label: 'Salon', active: false },
      { id: 'b', label: 'VORNEX Or · demo', active: true },
    ],
  };
  assert.equal(shell.badgeText(summary), 'VORNEX Or · demo · Principal');
  assert.equal(shell.badgeText({ ...summary, family_name: '' }), 'VORNEX Or · demo');
  assert.equal(shell.badgeText({ accounts: [] }), '');
});

test('the platform comes before the version when the host names it', () => {
  assert.equal(shell.platformVersion({ platform: 'Linux', version: '1.0.0' }), 'Linux 1.0.0');
  assert.equal(shell.platformVersion({ platform: '', version: '1.0.0' }), '1.0.0');
  assert.equal(shell.platformVersion(null), '');
});
