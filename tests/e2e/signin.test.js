// The sign-in screen and the shell in Chromium, against vornex-headless and the fake services.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { callModule, rangeNames, signIn, openPage, closedPort, suite, buildDir } = require('./harness');

const DAY = 86400;
const e2e = suite(path.join(__dirname, 'scenario.json'));

test('no saved account: the sign-in screen lists the ranges, sign-in opens the shell', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await page.locator('#login').waitFor({ state: 'visible' });
  assert.equal(await page.title(), 'VORNEX TV & ZAVORI V1.0.0');
  assert.deepEqual(await rangeNames(page), ['Choisissez votre gamme', 'VORNEX Or', 'VORNEX Argent']);
  assert.equal(await page.isHidden('#shell'), true);
  assert.equal(await page.isHidden('#backAccount'), true);

  await signIn(page, 'VORNEX Or', '  demo ', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await page.isHidden('#login'), true);
  assert.equal(await page.textContent('#accountBadge'), 'VORNEX Or · demo · Principal');
  assert.match(await page.textContent('#subscription'), /^Fin d’abonnement\s*31 décembre 2030$/);
  assert.equal(await page.textContent('#pageTitle'), 'Chaînes TV');
  assert.equal(await page.textContent('#sectionLabel'), 'VOTRE ESPACE TV');
  assert.equal(await page.textContent('#build'), 'Linux 1.0.0');
  assert.equal(await page.inputValue('#password'), '');
  assert.equal(await page.getAttribute('#nav [data-page="live"]', 'class'), 'active');

  await page.click('#nav [data-page="movie"]');
  assert.equal(await page.textContent('#pageTitle'), 'Films');
  assert.equal(await page.textContent('#sectionLabel'), 'À LA DEMANDE');
  assert.equal(await page.isVisible('#vodPage'), true);
  assert.equal(await page.isHidden('#tvPage'), true);
  await page.click('#nav [data-page="settings"]');
  await page.getByText('Gérer mes comptes').waitFor();
  assert.equal(await page.isVisible('#otherPage'), true);
  assert.equal(await page.isHidden('#folders'), true);
});

test('a restart with the same configuration reopens the last account without the sign-in screen', async () => {
  // The vault's key lives in the data folder: both runs share it, as one user's runs do.
  const home = e2e.folder('vornex-e2e-home-');
  const configDir = path.join(home, 'config');
  const first = await e2e.startPlayer({ configDir, home });
  const page = await openPage(e2e.browser, first.launch);
  await signIn(page, 'VORNEX Argent', 'open', 'open');
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#subscription'), 'Fin d’abonnementSans limite annoncée');
  await page.context().close();
  await first.stop();

  const second = await e2e.startPlayer({ configDir, home });
  const again = await openPage(e2e.browser, second.launch);
  await again.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await again.textContent('#accountBadge'), 'VORNEX Argent · open · Principal');
  assert.equal(await again.evaluate(() => window.__loginShown), false);

  // The saved account is offered on the sign-in screen, marked as the open one.
  await callModule(again, '/screens/accounts.js', 'addAccount');
  await again.locator('#login').waitFor({ state: 'visible' });
  assert.equal(await again.textContent('#savedLogin'), 'VORNEX Argent · openCompte actuellement ouvert');
  assert.equal(await again.isVisible('#backAccount'), true);
  await again.click('#backAccount');
  await again.locator('#shell').waitFor({ state: 'visible' });
});

test('a wrong password shows the provider refusal; the account open before is closed but saved', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await callModule(page, '/screens/accounts.js', 'addAccount');
  assert.equal(await page.isVisible('#backAccount'), true);

  await signIn(page, 'VORNEX Or', 'demo', 'not-the-password');
  await page.waitForFunction(() => document.getElementById('loginError').textContent !== '');
  assert.match(await page.textContent('#loginError'), /^Identifiants refusés/);
  assert.equal(await page.isEnabled('#connect'), true);
  assert.equal(await page.isHidden('#shell'), true);
  // The account that was open is closed by the failed attempt but stays saved.
  await page.locator('#backAccount').waitFor({ state: 'hidden' });
  assert.equal(await page.textContent('#savedLogin'), 'VORNEX Or · demoOuvrir ce compte sans ressaisir les identifiants');
  await page.click('#savedLogin button');
  await page.locator('#shell').waitFor({ state: 'visible' });
});

test('an unreachable panel leaves "Gammes indisponibles" and the reason', async () => {
  const port = await closedPort();
  const player = await e2e.startPlayer({ panelURL: `http://127.0.0.1:${port}/VORNEX/VORNEX-TV-RORIDU/index.php` });
  const page = await openPage(e2e.browser, player.launch);
  assert.deepEqual(await rangeNames(page), ['Gammes indisponibles']);
  assert.notEqual(await page.textContent('#loginError'), '');
  assert.equal(await page.isVisible('#login'), true);
});

test('two calls refused with PIN_REQUIRED share one PIN dialog and both succeed', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await callModule(page, '/core/api.js', 'api', 'parental.save', { pin: '2580', protected: ['movie'] });

  const unlocks = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/rpc') && JSON.parse(request.postData()).method === 'parental.unlock') unlocks.push(request);
  });
  const both = page.evaluate(async () => {
    const { api } = await import('/core/api.js');
    const id = (await import('/core/summary.js')).profile().id;
    return Promise.all([api('accounts.rename', { id, label: 'Salon' }), api('accounts.rename', { id, label: 'Salon' })]);
  });
  await page.locator('#pinInput').waitFor({ state: 'visible' });
  assert.equal(await page.locator('#pinInput').count(), 1);
  assert.equal(await page.textContent('.modal-title'), 'Contrôle parental');

  await page.fill('#pinInput', '1111');
  await page.click('text=Déverrouiller');
  await page.waitForFunction(() => document.querySelector('#modal .error')?.textContent === 'Code parental incorrect.');
  await page.fill('#pinInput', '2580');
  await page.click('text=Déverrouiller');
  const [first, second] = await both;
  assert.equal(first.accounts[0].label, 'Salon');
  assert.equal(second.accounts[0].label, 'Salon');
  assert.equal(unlocks.length, 2);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);

  // Closing the prompt fails the waiting call with the cancellation text.
  await callModule(page, '/core/api.js', 'api', 'parental.lock');
  const refused = page.evaluate(async () => {
    const { api } = await import('/core/api.js');
    return api('logout').then(() => 'done', (error) => error.message);
  });
  await page.locator('#pinInput').waitFor({ state: 'visible' });
  await page.click('#closeModal');
  assert.equal(await refused, 'Action annulée.');
});

test('the expiry banner shows for an account ending in 13 days, not in 15', async () => {
  const now = Math.floor(Date.now() / 1000);
  await e2e.fake.control('account', { username: 'soon', user_info: { exp_date: String(now + 13 * DAY) } });
  await e2e.fake.control('account', { username: 'later', user_info: { exp_date: String(now + 15 * DAY) } });
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);

  await signIn(page, 'VORNEX Or', 'later', 'later');
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await page.isHidden('#expiryNotice'), true);

  await callModule(page, '/screens/accounts.js', 'addAccount');
  await signIn(page, 'VORNEX Or', 'soon', 'soon');
  await page.locator('#expiryNotice').waitFor({ state: 'visible' });
  assert.match(
    await page.textContent('#expiryMessage'),
    /^Votre abonnement expire le \d{1,2} \S+ \d{4}\. Contactez VORNEX pour renouveler votre abonnement\.$/,
  );
  const height = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--expiry-height'));
  assert.notEqual(height.trim(), '0px');
  await page.locator('#expiryNotice').waitFor({ state: 'hidden', timeout: 15000 });
});

test('screenshots of the sign-in screen and the shell', async () => {
  const folder = path.join(buildDir, 'test-artifacts');
  fs.mkdirSync(folder, { recursive: true });
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await rangeNames(page);
  await page.screenshot({ path: path.join(folder, 'browser-sign-in.png') });
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await page.click('#nav [data-page="settings"]');
  await page.getByText('Gérer mes comptes').waitFor();
  await page.screenshot({ path: path.join(folder, 'browser-settings.png') });
  await page.click('text=Gérer mes comptes');
  await page.screenshot({ path: path.join(folder, 'browser-accounts.png') });
});
