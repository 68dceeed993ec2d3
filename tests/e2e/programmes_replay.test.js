// "Programmes du jour" right after signing in: an ended programme with a replay plays, though the
// Replay page was never opened.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'programmes.json'));

// The local day, in the provider's zone, of the programme that began two hours before the hour.
function dayOfPastProgramme() {
  const hour = Math.floor(Date.now() / 3600000) * 3600000;
  return new Intl.DateTimeFormat('sv-SE', { timeZone: 'Europe/Paris' }).format(new Date(hour - 2 * 3600000));
}

test('an ended programme of the day plays its replay from a fresh sign-in', async () => {
  const { page } = await e2e.signedIn('demo');
  const layouts = [];
  const plays = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc')) return;
    const body = JSON.parse(request.postData());
    if (body.method === 'player.layout') layouts.push(body.args);
    if (body.method === 'play') plays.push(request.response().then((response) => response.json()));
  });

  await page.click('#nav [data-page="programs"]');
  await page.selectOption('#programsDay', dayOfPastProgramme());
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.programme-row', { hasText: 'Journal passé' }).click();

  await page.locator('#fullPlayer').waitFor({ state: 'visible' });
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours', null, {
    timeout: 30000,
  });
  assert.deepEqual(await Promise.all(plays), [
    { result: { playing: true, title: 'Replay · FR| Canal Essai', id: '41', kind: 'replay', at: 0 } },
  ]);

  // The player tells the programme, not the channel: its title, its channel, day and times, and its
  // hour as the seek bar's length, the position counted from its start.
  assert.equal(await page.textContent('#playerKind'), 'Replay');
  assert.equal(await page.textContent('#playerTitle'), 'Journal passé');
  assert.match(await page.textContent('#playerWhen'), /^FR\| Canal Essai · \d{1,2} \S+ \d{4} · \d\d:00 – \d\d:00$/);
  assert.equal(await page.textContent('#timeLength'), '1:00:00');
  assert.equal(await page.getAttribute('#seek', 'max'), '3600000');
  await page.waitForFunction(() => document.getElementById('timePosition').textContent !== '00:00', null, { timeout: 15000 });
  assert.match(await page.textContent('#timePosition'), /^00:\d\d$/);

  // The stream cannot seek: +30 s opens the programme again at its next minute, the bar anywhere
  // in it, and the position goes on from there.
  const position = () => page.textContent('#timePosition');
  const sent = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/rpc') && JSON.parse(request.postData()).method === 'play') sent.push(JSON.parse(request.postData()).args);
  });
  await page.click('#fullPlayer [data-control="forward"]');
  await page.waitForFunction(() => /^01:\d\d$/.test(document.getElementById('timePosition').textContent), null, { timeout: 15000 });
  await page.$eval('#seek', (bar) => {
    bar.value = String(30 * 60000 + 20000);
    bar.dispatchEvent(new Event('change'));
  });
  await page.waitForFunction(() => /^30:\d\d$/.test(document.getElementById('timePosition').textContent), null, { timeout: 15000 });
  await page.click('#fullPlayer [data-control="back"]');
  await page.waitForFunction(() => /^29:\d\d$/.test(document.getElementById('timePosition').textContent), null, { timeout: 15000 });
  assert.deepEqual(sent.map((args) => [args.kind, args.at]), [['replay', 60], ['replay', 1800], ['replay', 1740]]);
  assert.equal(await page.textContent('#timeLength'), '1:00:00');
  assert.equal(await page.textContent('#playerTitle'), 'Journal passé');
  assert.match(await position(), /^29:\d\d$/);

  // Every layout of this page load carries its name and a number higher than the one before.
  assert.ok(layouts.length > 0);
  for (const [index, layout] of layouts.entries()) {
    assert.equal(layout.page, layouts[0].page);
    assert.match(layout.page, /^[0-9a-f]{16}$/);
    if (index > 0) assert.ok(layout.seq > layouts[index - 1].seq, JSON.stringify(layouts));
  }
  await screenshots(page, 'programmes-replay');
  assert.deepEqual(page.problems, []);
});
