// Programme reminders from the day's programmes to the notification, the reminder list, the
// panel's messages and the buffer and sources cards of the settings.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { callModule, openPage, screenshots, signIn, suite } = require('./harness');
const { reminderScenario } = require('./reminder_scenario');

const now = Math.floor(Date.now() / 1000);
const e2e = suite(reminderScenario(
  [
    { id: 'bientot', title: 'Journal à venir', in: 180, length: 1800 },
    { id: 'soir', title: 'Magazine du soir', in: 7200, length: 1800 },
  ],
  { experience: { messages: [{ id: 'm1', title: 'Information', body: 'Nouvelle chaîne ajoutée.' }] } },
));

// The page's notifications and toasts, and a permission the user grants when asked.
function observePage() {
  window.__toasts = [];
  window.__notifications = [];
  window.__asked = 0;
  new MutationObserver(() => window.__toasts.push(document.getElementById('toast').textContent)).observe(
    document.getElementById('toast'),
    { childList: true, characterData: true, subtree: true },
  );
  window.Notification = class {
    static permission = 'default';
    static async requestPermission() {
      window.__asked += 1;
      window.Notification.permission = 'granted';
      return 'granted';
    }
    constructor(title, options) {
      window.__notifications.push({ title, body: options && options.body });
    }
  };
}

// The core's answers to one method, in order.
function answersTo(page, method) {
  const answers = [];
  page.on('response', async (response) => {
    if (!response.url().endsWith('/rpc')) return;
    if (JSON.parse(response.request().postData()).method !== method) return;
    answers.push((await response.json()).result);
  });
  return answers;
}

async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function openProgramme(page, title) {
  await page.click('#nav [data-page="programs"]');
  await page.click('#otherPage button[type="submit"]');
  await page.locator('.programme-row', { hasText: title }).click();
  await page.locator('#modal .modal-title', { hasText: 'Rappel de programme' }).waitFor();
}

test('a reminder set on a programme about to start fires once: a toast and a notification', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await page.evaluate(observePage);
  const saved = [];
  page.on('request', (request) => {
    if (!request.url().endsWith('/rpc')) return;
    const body = JSON.parse(request.postData());
    if (body.method === 'reminders.save') saved.push(body.args);
  });
  const due = answersTo(page, 'reminders.due');
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await page.waitForFunction(() => window.__toasts.includes('Information · Nouvelle chaîne ajoutée.'));

  await openProgramme(page, 'Journal à venir');
  const dialog = page.locator('#modal');
  assert.equal(await dialog.locator('h3').textContent(), 'Journal à venir');
  assert.match(await dialog.locator('p.muted').textContent(), /^FR\| Canal Essai · \S+ \d+ \S+ à \d\d:\d\d$/);
  assert.deepEqual(await dialog.locator('select option').allTextContents(), [
    'Au début du programme', 'Prévenir 5 minutes avant', 'Prévenir 10 minutes avant', 'Prévenir 15 minutes avant',
  ]);
  await dialog.locator('select').selectOption('5');
  await screenshots(page, 'reminder-dialog');
  await dialog.locator('button', { hasText: 'Enregistrer le rappel' }).click();
  await page.waitForFunction(() =>
    window.__toasts.includes('Rappel enregistré. Gardez le lecteur ouvert pour recevoir l’alerte.'));
  assert.equal(await dialog.isVisible(), false);
  assert.equal(await page.evaluate(() => window.__asked), 1, 'permission is asked before the first reminder');
  assert.equal(saved.length, 1);
  assert.deepEqual(saved[0].channel, { id: '41', name: 'FR| Canal Essai' });
  assert.equal(saved[0].event.title, 'Journal à venir');
  assert.equal(saved[0].minutes, 5);

  // Due at once (it starts in less than five minutes): the next check announces it.
  await page.waitForFunction(() => window.__toasts.includes('Rappel · Journal à venir · FR| Canal Essai'), null, {
    timeout: 40000,
  });
  assert.deepEqual(await page.evaluate(() => window.__notifications), [
    { title: 'VORNEX · Journal à venir', body: 'FR| Canal Essai' },
  ]);
  // The check after it finds nothing more.
  const checks = due.length;
  await until(() => due.length > checks, 40000, 'the next reminder check');
  assert.equal(due.flat().length, 1, JSON.stringify(due));
  assert.equal(await page.evaluate(() => window.__notifications.length), 1);
  assert.deepEqual(page.problems, []);
});

test('the reminder list, the panel maintenance and the settings cards', async () => {
  const { page } = await e2e.signedIn('demo');
  await page.context().grantPermissions(['notifications']);

  await openProgramme(page, 'Magazine du soir');
  await page.locator('#modal button', { hasText: 'Enregistrer le rappel' }).click();
  await page.locator('#modal').waitFor({ state: 'hidden' });

  await callModule(page, '/screens/reminders.js', 'reminderList');
  const dialog = page.locator('#modal');
  await dialog.locator('.modal-title', { hasText: 'Mes rappels de programmes' }).waitFor();
  const row = dialog.locator('.reminder-row', { hasText: 'Magazine du soir' });
  assert.match(await row.locator('span').textContent(), /^Magazine du soir · \S+ \d+ \S+ à \d\d:\d\d$/);
  await screenshots(page, 'reminder-list');
  await row.locator('button', { hasText: 'Supprimer' }).click();
  await dialog.locator('p.muted', {
    hasText: 'Aucun rappel à venir. Choisissez un programme futur dans le guide TV.',
  }).waitFor();
  await page.click('#closeModal');

  // An active maintenance is told at every refresh; a message already shown is not told again.
  await e2e.fake.control('experience', { maintenance: { active: true, message: 'Maintenance en cours.' } });
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver(() => window.__toasts.push(document.getElementById('toast').textContent)).observe(
      document.getElementById('toast'),
      { childList: true, characterData: true, subtree: true },
    );
  });
  await callModule(page, '/screens/experience.js', 'refresh');
  await callModule(page, '/screens/experience.js', 'refresh');
  // The 30 s refresh may add its own.
  let toasts = await page.evaluate(() => window.__toasts);
  assert.ok(toasts.filter((text) => text === 'Maintenance en cours.').length >= 2, JSON.stringify(toasts));
  await e2e.fake.control('experience', {
    maintenance: { active: false, upcoming: [{ id: 'u1', start: now + 86400, message: 'Mise à jour des serveurs.' }] },
  });
  await callModule(page, '/screens/experience.js', 'refresh');
  await callModule(page, '/screens/experience.js', 'refresh');
  toasts = await page.evaluate(() => window.__toasts);
  const upcoming = toasts.filter((text) => text.startsWith('Maintenance prévue : '));
  assert.equal(upcoming.length, 1, JSON.stringify(toasts));
  assert.match(upcoming[0], /^Maintenance prévue : .+ · Mise à jour des serveurs\.$/);
  assert.ok(!toasts.includes('Information · Nouvelle chaîne ajoutée.'), 'a message is told once');
  await e2e.fake.control('experience', { maintenance: { active: false, upcoming: [] } });

  await page.click('#nav [data-page="settings"]');
  const buffer = page.locator('.card', { hasText: 'Mémoire tampon' });
  const choice = buffer.locator('select');
  assert.equal(await choice.inputValue(), '0');
  assert.equal(await choice.locator('option:checked').textContent(), 'Automatique · réglage du panel');
  const saving = page.waitForRequest((request) => request.url().endsWith('/rpc')
    && JSON.parse(request.postData()).method === 'buffer.save');
  await choice.selectOption('3000');
  assert.deepEqual(JSON.parse((await saving).postData()).args, { buffer_ms: 3000 });
  await (await saving).response();

  const about = page.locator('.card', { hasText: 'À propos et sources' });
  const logo = about.locator('img');
  assert.equal(await logo.getAttribute('alt'), 'The Movie Database');
  assert.equal(await logo.evaluate((image) => image.complete && image.naturalWidth > 0 && image.width), 110);
  await about.getByText('Enrichissement optionnel des fiches : TMDB.').waitFor();
  await about.getByText('This product uses the TMDB API but is not endorsed or certified by TMDB.').waitFor();
  const link = about.locator('a.external-link');
  assert.equal(await link.textContent(), 'The Movie Database');
  assert.equal(await link.getAttribute('href'), 'https://www.themoviedb.org/');
  assert.equal(await link.getAttribute('target'), '_blank');
  assert.match(await link.getAttribute('rel'), /noreferrer/);
  await about.scrollIntoViewIfNeeded();
  await screenshots(page, 'settings-buffer-about', () => about.scrollIntoViewIfNeeded());

  // The choice is the account's: the page drawn again shows it.
  await page.click('#nav [data-page="live"]');
  await page.click('#nav [data-page="settings"]');
  assert.equal(await page.locator('.card', { hasText: 'Mémoire tampon' }).locator('select').inputValue(), '3000');
  assert.deepEqual(page.problems, []);
});
