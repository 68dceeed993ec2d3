// The panel removes the open account from this computer while a channel plays: the page polls the
// device commands, playback stops, the account is closed and the sign-in screen says why.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'scenario.json'));
const REMOVED_REMOTELY =
  'Ce compte a été supprimé de cet appareil depuis le panel. Choisissez un autre compte enregistré.';

// The installation id the player polled with (the page never sees it).
async function installationOf(fake) {
  const { requests } = await fake.report('requests?path_prefix=/VORNEX/');
  const poll = requests.find((request) => request.query.some(([key, value]) => key === 'r' && value === '/api/device/commands/poll'));
  assert.ok(poll, 'the page polled the device commands at start');
  return JSON.parse(poll.body).installation_id;
}

test('a command removing the open account stops the channel and returns to the sign-in screen', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.locator('#tvCanvas .channel-row').first().locator('.channel-head').click();
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
  await page.dblclick('#videoPreview');
  await page.locator('#fullPlayer').waitFor({ state: 'visible' });

  const installation = await installationOf(e2e.fake);
  await e2e.fake.control('device-command', {
    installation_id: installation,
    command: { type: 'remove_account', id: 'c0ffee'.padEnd(32, '0'), server_id: '1', username: 'demo' },
  });
  // The page's 30-second poll, now.
  await callModule(page, '/screens/periodic.js', 'deviceCommands');

  await page.locator('#login').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#loginError'), REMOVED_REMOTELY);
  assert.equal(await page.isHidden('#shell'), true);
  assert.equal(await page.isHidden('#fullPlayer'), true);
  const core = await callModule(page, '/core/api.js', 'api', 'player.state');
  assert.equal(core.title, undefined, 'the core still plays something');
  assert.equal(core.state.playing, false);
  const summary = await callModule(page, '/core/api.js', 'api', 'boot');
  assert.equal(summary.active, '');
  assert.deepEqual(summary.accounts, []);
  const { acknowledgements } = await e2e.fake.report('presence');
  assert.deepEqual(acknowledgements.map((ack) => ack.installation_id), [installation]);
  await screenshots(page, 'device-removed');
  assert.deepEqual(page.problems, []);
});
