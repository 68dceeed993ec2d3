// Playback that heals itself in the player screen: the fake services cut the channel that plays,
// and the picture comes back without the user doing anything.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'recovery.json'));
const CHANNEL = '31';
const RECOVERY_LIMIT_MS = 60000;

// The page's own calls of `player.state` and `player.recover` with their answers, in the order sent.
function recordPlayerAnswers(page) {
  const answers = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc')) return;
    const { method } = JSON.parse(request.postData());
    if (method !== 'player.state' && method !== 'player.recover') return;
    const entry = { method, result: undefined };
    answers.push(entry);
    request
      .response()
      .then((response) => response && response.json())
      .then((body) => {
        entry.result = body ? body.result : null;
      })
      .catch(() => {
        entry.result = null;
      });
  });
  return answers;
}

// True once, after a recovery that restarted something, two answers of `player.state` show the
// channel playing again with its position moving.
function movingAfterRecovery(answers) {
  const recovered = answers.findIndex((entry) => entry.method === 'player.recover' && entry.result?.changed);
  if (recovered < 0) return false;
  const playing = answers
    .slice(recovered + 1)
    .filter((entry) => entry.method === 'player.state' && entry.result?.state)
    .map((entry) => entry.result.state)
    .filter((state) => state.playing && !state.error);
  return playing.some((state, index) => index > 0 && state.time > playing[0].time);
}

test('a channel cut by the provider plays again in the player screen on its own', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.locator('#tvCanvas .channel-row').first().click();
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
  const answers = recordPlayerAnswers(page);

  const reconnected = page
    .locator('#toast', { hasText: 'Reconnexion à la chaîne effectuée.' })
    .waitFor({ timeout: RECOVERY_LIMIT_MS });
  await e2e.fake.control('live', { channel: CHANNEL, mode: 'cut' });
  await reconnected;
  const deadline = Date.now() + RECOVERY_LIMIT_MS;
  while (!movingAfterRecovery(answers)) {
    if (Date.now() > deadline) assert.fail(`the channel never moved again: ${JSON.stringify(answers.slice(-6))}`);
    await page.waitForTimeout(100);
  }
  const recoveries = answers.filter((entry) => entry.method === 'player.recover');
  assert.deepEqual(
    recoveries.map((entry) => entry.result),
    [{ changed: true, reconnected: true }],
    'one recovery for the one run of errors',
  );
  assert.equal(await page.textContent('#playStatus'), 'En cours');
  assert.deepEqual(page.problems, []);
});
