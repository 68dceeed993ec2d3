// Live channels in the player screen when the provider misbehaves: the recorder heals a cut or a
// stall without the page seeing anything; a second cut within a minute is the page's to recover,
// on another version of the channel; an address that leads nowhere ends in an error, not a wait.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'recovery.json'));
const LIMIT_MS = 60000;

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

const states = (answers) =>
  answers.filter((entry) => entry.method === 'player.state' && entry.result?.state).map((entry) => entry.result);

async function until(done, what) {
  const deadline = Date.now() + LIMIT_MS;
  while (!done()) {
    if (Date.now() > deadline) assert.fail(what());
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Plays the row named `name` in the guide and waits until the player screen says it plays. The
// channel's head is clicked: a programme to come in the row's guide opens a reminder instead.
async function playRow(page, name) {
  await page.locator('#tvCanvas .channel-row', { hasText: name }).first().locator('.channel-head').click();
  await page.waitForFunction(() => document.getElementById('playStatus').textContent === 'En cours');
}

for (const mode of ['cut', 'stall']) {
  test(`a ${mode} of the provider is healed unseen: time keeps moving, no error reaches the page`, async () => {
    const { page } = await e2e.signedIn('demo');
    await playRow(page, 'Canal Essai');
    const answers = recordPlayerAnswers(page);
    await until(() => states(answers).length > 0, () => 'no player.state answer');
    const playing = states(answers).at(-1);
    await e2e.fake.control('live', { channel: playing.id, mode });
    // Past the recorder's silence and what the player held ahead.
    await page.waitForTimeout(9000);
    const seen = states(answers);
    assert.deepEqual(seen.filter((answer) => answer.state.error), [], 'no error reached the page');
    assert.equal(answers.filter((entry) => entry.method === 'player.recover').length, 0);
    assert.ok(seen.at(-1).state.time > playing.state.time + 5000, JSON.stringify([playing, seen.at(-1)]));
    assert.equal(seen.at(-1).id, playing.id);
    assert.equal(await page.textContent('#playStatus'), 'En cours');
    assert.deepEqual(page.problems, []);
  });
}

test('a second cut within a minute is reported, and recovery plays the other version', async () => {
  const { page } = await e2e.signedIn('demo');
  await playRow(page, 'Canal Essai');
  const answers = recordPlayerAnswers(page);
  await until(() => states(answers).length > 0, () => 'no player.state answer');
  const first = states(answers).at(-1).id;
  await e2e.fake.control('live', { channel: first, mode: 'cut' });
  await page.waitForTimeout(3000);
  const healed = answers.length;
  await e2e.fake.control('live', { channel: first, mode: 'cut' });

  const restarted = () => answers.slice(healed).find((entry) => entry.method === 'player.recover' && entry.result);
  await until(restarted, () => `no recovery: ${JSON.stringify(answers.slice(-4))}`);
  assert.deepEqual(restarted().result, { changed: true, reconnected: false });
  const after = answers.slice(healed);
  assert.ok(
    states(after).some((answer) => answer.state.error && !answer.state.ended),
    'player.state told the error, never an end',
  );
  const moving = () => {
    const since = states(answers.slice(answers.indexOf(restarted()) + 1)).filter((a) => a.state.playing && !a.state.error);
    return since.length > 1 && since.at(-1).state.time > since[0].state.time;
  };
  await until(moving, () => `never moved again: ${JSON.stringify(answers.slice(-4))}`);
  const now = states(answers).at(-1);
  assert.notEqual(now.id, first, 'the other version plays');
  await page.locator('#toast', { hasText: 'Connexion rétablie via une URL de secours.' }).waitFor();
  assert.deepEqual(page.problems, []);
});

test('a channel whose address leads nowhere reports an error within the grace', async () => {
  // A documentation address: nothing answers there.
  await e2e.fake.control('faults', {
    match: { path_prefix: '/prov/main/live/demo/demo/33.' },
    status: 302,
    location: 'http://192.0.2.1:8080/live.ts',
  });
  const { page } = await e2e.signedIn('demo');
  const answers = recordPlayerAnswers(page);
  await page.locator('#tvCanvas .channel-row', { hasText: 'Chaîne Perdue' }).first().locator('.channel-head').click();
  await until(
    () => states(answers).some((answer) => answer.state.error),
    () => `no error: ${JSON.stringify(answers.slice(-3))}`,
  );
  await page.locator('#toast').waitFor();
  await e2e.fake.control('faults/clear');
});
