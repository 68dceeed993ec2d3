// The assistance and connection screens of the settings page, in Chromium against vornex-headless.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { recordCalls, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

// A player signed in to `username` that reaches the fake's outside services.
async function signedIn(username) {
  process.env.VORNEX_IP_ECHO_URL = `${e2e.fake.base}/ip-echo`;
  process.env.VORNEX_DIRECTORY_URL = e2e.fake.base;
  process.env.VORNEX_SPEEDTEST_URL = e2e.fake.base;
  await e2e.fake.control('outside', { ip: '81.250.1.2', asns: [{ asn: 3215, holder: 'Orange' }] });
  return e2e.signedIn(username);
}

async function openSettings(page) {
  await page.click('#nav [data-page="settings"]');
  await page.locator('.card', { hasText: 'Assistance' }).waitFor();
}

// A button of a settings card, once any open dialog is closed as the user would.
async function cardButton(page, card, label) {
  if (await page.evaluate(() => document.getElementById('modal').open)) {
    await page.click('#closeModal');
    await page.locator('#modal').waitFor({ state: 'hidden' });
  }
  await page.locator('.card', { hasText: card }).getByRole('button', { name: label, exact: true }).click();
}

async function modalTitle(page, title) {
  await page.locator('#modal[open] .modal-title', { hasText: title }).waitFor();
}

async function panelBodies(route) {
  const response = await fetch(`${e2e.fake.base}/_control/requests?path_prefix=/VORNEX`);
  const { requests } = await response.json();
  return requests
    .filter((request) => request.query.some(([key, value]) => key === 'r' && value === route))
    .map((request) => JSON.parse(request.body));
}

test('a request from its form to the adviser’s answer, sent again with the same reference', async () => {
  const { page } = await signedIn('demo');
  await openSettings(page);

  await cardButton(page, 'Assistance', 'Mes demandes');
  await modalTitle(page, 'Mes demandes d’assistance');
  await page.locator('#modal >> text=Aucune demande sur ce compte et cet appareil.').waitFor();
  await page.click('#modal >> text=Nouvelle demande');
  await modalTitle(page, 'Nouvelle demande d’assistance');
  await page.selectOption('#modal select', { label: 'Chaînes et catalogue' });
  await page.click('#modal >> text=Envoyer la demande');
  assert.equal(await page.textContent('#modal .error'), 'Saisissez votre message.');
  await page.fill('#modal textarea', 'La chaîne 12 coupe le soir.');
  await screenshots(page, 'support-new-request');
  await page.click('#modal >> text=Envoyer la demande');
  await modalTitle(page, '· Ouvert');
  const [created] = await panelBodies('/api/report');
  assert.equal(created.message, 'La chaîne 12 coupe le soir.');
  assert.match(created.request_id, /^[0-9a-f]{32}$/);

  const { tickets } = await (await fetch(`${e2e.fake.base}/_control/support/tickets`)).json();
  const id = tickets.at(-1).id;
  await e2e.fake.control('support/answer', { id, message: 'Essayez la version HD de la chaîne.' });
  await cardButton(page, 'Assistance', 'Mes demandes');
  await page.click(`#modal .episode-row >> text=#${id} · Chaînes et catalogue · Répondu`);
  await modalTitle(page, `Demande #${id} · Répondu`);
  assert.deepEqual(await page.$$eval('.ticket-message', (blocks) => blocks.map((b) => b.className)), [
    'ticket-message',
    'ticket-message admin',
  ]);
  assert.match(await page.textContent('.ticket-message.admin small'), /^Votre conseiller · .+ \d\d:\d\d$/);

  // The first send is lost: the second carries the same reference and the panel records one reply.
  await e2e.fake.control('faults', { match: { area: 'panel', route: '/api/support/reply' }, mode: 'status', status: 503, times: 1 });
  await page.fill('#modal textarea', 'Merci, c’est mieux.');
  await page.click('#modal >> text=Envoyer ma réponse');
  await page.locator('#toast', { hasText: 'HTTP 503' }).waitFor();
  assert.equal(await page.isEnabled('#modal >> text=Envoyer ma réponse'), true);
  await page.click('#modal >> text=Envoyer ma réponse');
  await page.locator('.ticket-message', { hasText: 'Merci, c’est mieux.' }).waitFor();
  const replies = await panelBodies('/api/support/reply');
  assert.equal(replies.length, 2);
  assert.equal(replies[0].request_id, replies[1].request_id);
  assert.equal(await page.locator('.ticket-message').count(), 3);
  await screenshots(page, 'support-thread');

  await e2e.fake.control('support/status', { id, status: 'Résolu' });
  await cardButton(page, 'Assistance', 'Mes demandes');
  await screenshots(page, 'support-requests');
  await page.click('#modal .episode-row');
  await modalTitle(page, `Demande #${id} · Résolu`);
  assert.equal(await page.locator('#modal textarea').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('an older request comes back with its tracking code', async () => {
  const { page } = await signedIn('salon');
  const { id, code } = await e2e.fake.control('support/ticket', { service: 'Abonnement', message: 'Renouvellement bloqué' });
  await openSettings(page);
  await cardButton(page, 'Assistance', 'Mes demandes');
  await page.click('#modal >> text=Récupérer une ancienne demande');
  await modalTitle(page, 'Code de suivi fourni par votre conseiller');
  await page.fill('#modal input', 'SUIVI-0');
  await page.click('#modal >> text=Récupérer');
  await page.locator('#toast', { hasText: 'HTTP 404' }).waitFor();
  await page.fill('#modal input', code);
  await page.click('#modal >> text=Récupérer');
  await modalTitle(page, `Demande #${id} · Ouvert`);
  await page.locator('.ticket-message', { hasText: 'Renouvellement bloqué' }).waitFor();
});

test('the panel’s messages, the diagnostic with its sending, the speed test and the cache', async () => {
  const { page } = await signedIn('demo');
  const calls = recordCalls(page);
  await openSettings(page);

  await cardButton(page, 'Assistance', 'Messages du panel');
  await modalTitle(page, 'Messages du panel');
  assert.equal(await page.textContent('#modal h3'), 'Bienvenue');
  await page.locator('#modal >> text=Vos programmes vous attendent sur VORNEX TV & ZAVORI.').waitFor();

  await cardButton(page, 'Application et connexion', 'Diagnostic de connexion');
  await modalTitle(page, 'Diagnostic réseau');
  const facts = await page.$$eval('.network-facts dt, .network-facts dd', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(facts, [
    'Fournisseur Internet / réseau IP',
    'Orange',
    'IPv4 publique',
    '81.250.1.2',
    'IPv6 publique',
    'Non utilisée · mode IPv4 automatique',
  ]);
  await page.locator('#modal >> text=Accès réussi depuis cet ordinateur').waitFor();
  assert.match(await page.textContent('#modal .server-line'), /^HTTP 200 · \d+ ms · Linux 1\.0\.0$/);
  await screenshots(page, 'diagnostic');
  await page.click('#modal >> text=Envoyer ce diagnostic au panel');
  await page.locator('#toast', { hasText: 'Diagnostic envoyé.' }).waitFor();
  const [sent] = await panelBodies('/api/client/diagnostic');
  assert.equal(sent.isp, 'Orange');

  await cardButton(page, 'Application et connexion', 'Test de vitesse');
  await modalTitle(page, 'Test de vitesse');
  assert.match(await page.textContent('.speed-figure'), /^\d[\d\u202f]*,\d Mbit\/s$/);
  assert.match(await page.textContent('#modal p.muted'), /^Latence de réponse : \d+ ms\. Mesure ponctuelle depuis cet ordinateur\.$/);
  await screenshots(page, 'speed-test');

  await cardButton(page, 'Application et connexion', 'Vider le cache du catalogue');
  await page.locator('#toast', { hasText: 'Cache du catalogue vidé.' }).waitFor();
  assert.deepEqual(calls.filter((method) => method.startsWith('settings.clear')), ['settings.clear']);
  assert.deepEqual(page.problems, []);
});
