// The sign-in screen as a first-time user meets it: the host's platform, a panel that cannot be
// reached, the form's checks in French, and the card with saved accounts at small window sizes.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, recordCalls, openPage, rangeNames, screenshots, signIn, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

test('the platform is the one the program runs on, on the sign-in screen, the menu and settings', async () => {
  await e2e.fake.control('faults', { match: { area: 'provider', action: '' }, mode: 'delay', delay_ms: 1500, times: 1 });
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await rangeNames(page);
  assert.equal(await page.textContent('#platform'), 'LINUX · VERSION 1.0.0');

  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#loading').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#loadingText'), 'Connexion depuis cet ordinateur…');
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#build'), 'Linux 1.0.0');

  await page.click('#nav [data-page="settings"]');
  const card = page.locator('.card', { hasText: 'Application et connexion' });
  assert.equal(
    await card.locator('p').textContent(),
    'Version Linux 1.0.0 · IPv4 automatique depuis cet ordinateur pour le panel, les catalogues et le lecteur intégré.',
  );
  const words = await page.evaluate(() => document.body.innerText);
  assert.doesNotMatch(words, /Windows|\bPC\b/);
  assert.deepEqual(page.problems, []);
});

test('when the panel cannot be reached, "Réessayer" asks for the ranges again', async () => {
  await e2e.fake.control('faults', { match: { area: 'panel', route: '/api/servers' }, mode: 'status', status: 503, times: 1 });
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  assert.deepEqual(await rangeNames(page), ['Gammes indisponibles']);
  assert.notEqual(await page.textContent('#loginError'), '');
  assert.equal(await page.isVisible('#retryServers'), true);

  await page.click('#retryServers');
  assert.deepEqual(await rangeNames(page), ['Choisissez votre gamme', 'VORNEX Or', 'VORNEX Argent']);
  assert.equal(await page.textContent('#loginError'), '');
  assert.equal(await page.isHidden('#retryServers'), true);
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#shell').waitFor({ state: 'visible' });
});

test('the form says in French what is missing, on the field to complete, and sends nothing', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await rangeNames(page);
  const calls = recordCalls(page);
  const steps = [
    { fill: async () => {}, message: 'Choisissez votre gamme de serveur.', field: 'server' },
    { fill: () => page.selectOption('#server', { label: 'VORNEX Or' }), message: 'Saisissez votre identifiant.', field: 'username' },
    { fill: () => page.fill('#username', 'demo'), message: 'Saisissez votre mot de passe.', field: 'password' },
  ];
  for (const step of steps) {
    await step.fill();
    await page.click('#connect');
    assert.equal(await page.textContent('#loginError'), step.message);
    assert.equal(await page.evaluate(() => document.activeElement.id), step.field);
    assert.equal(await page.getAttribute(`#${step.field}`, 'aria-invalid'), 'true');
  }
  assert.deepEqual(calls.filter((method) => method === 'login'), []);

  await page.fill('#password', 'demo');
  await page.click('#connect');
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.deepEqual(page.problems, []);
});

// Every control of the card can be scrolled to, lies inside the window and is not covered.
async function cardUsable(page) {
  const controls = page.locator('#login button:visible, #login input:visible, #login select:visible');
  for (let i = 0; i < (await controls.count()); i += 1) {
    const control = controls.nth(i);
    await control.scrollIntoViewIfNeeded();
    const reachable = await control.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const inside = box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return inside && (hit === element || element.contains(hit));
    });
    assert.equal(reachable, true, await control.evaluate((element) => element.outerHTML.slice(0, 80)));
  }
}

test('with saved accounts the card fits 1280×720 without scrolling, stays usable at 1024×600 and keeps its place when an error appears', async () => {
  const { page } = await e2e.signedIn('demo');
  await callModule(page, '/screens/accounts.js', 'addAccount');
  await signIn(page, 'VORNEX Or', 'salon', 'salon');
  await page.locator('#shell').waitFor({ state: 'visible' });
  await callModule(page, '/screens/accounts.js', 'addAccount');
  await page.locator('.saved-account').nth(1).waitFor();
  await rangeNames(page);
  await screenshots(page, 'sign-in-saved-accounts', () => page.evaluate(() => document.getElementById('login').scrollTo(0, 0)));

  // 1024×600 may scroll the screen, never the page.
  const sizes = [
    { width: 1280, height: 720, scroll: 0 },
    { width: 1024, height: 600 },
  ];
  for (const { width, height, scroll } of sizes) {
    await page.setViewportSize({ width, height });
    const overflow = await page.evaluate(() => {
      const login = document.getElementById('login');
      return { scroll: login.scrollHeight - login.clientHeight, page: document.documentElement.scrollHeight - innerHeight };
    });
    assert.deepEqual(overflow, { scroll: scroll ?? overflow.scroll, page: 0 }, `at ${width}×${height}`);
    await cardUsable(page);
  }

  // The card keeps its place whatever the error line holds: a refusal's two lines (which also
  // closes the open account, and with it the way back), then a check's one line.
  const card = async () => {
    await page.evaluate(() => document.getElementById('login').scrollTo(0, 0));
    return page.locator('.login-card').boundingBox();
  };
  await page.selectOption('#server', { label: 'VORNEX Or' });
  await page.fill('#username', 'salon');
  await page.fill('#password', 'refusé');
  await page.click('#connect');
  await page.locator('#loginError', { hasText: 'Identifiants refusés' }).waitFor();
  await page.locator('#backAccount').waitFor({ state: 'hidden' });
  const places = [];
  for (const { width, height } of sizes) {
    await page.setViewportSize({ width, height });
    places.push(await card());
  }
  await page.fill('#username', '');
  await page.click('#connect');
  assert.equal(await page.textContent('#loginError'), 'Saisissez votre identifiant.');
  for (const [index, { width, height }] of sizes.entries()) {
    await page.setViewportSize({ width, height });
    assert.deepEqual(await card(), places[index], `the card moved at ${width}×${height}`);
  }

  assert.deepEqual(page.problems, []);
});

test('a page whose cookie the player no longer accepts says so on the sign-in screen, in French', async () => {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch);
  await rangeNames(page);
  await page.context().clearCookies();
  await signIn(page, 'VORNEX Or', 'demo', 'demo');
  await page.locator('#loginError', { hasText: 'Cette page n’est plus reconnue par le lecteur.' }).waitFor();
  assert.equal(
    await page.textContent('#loginError'),
    'Cette page n’est plus reconnue par le lecteur. Fermez-la, puis rouvrez VORNEX TV & ZAVORI.',
  );
  assert.ok(page.problems.every((problem) => /403/.test(problem)), JSON.stringify(page.problems));
});
