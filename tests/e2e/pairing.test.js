// Sign-in from a telephone: the QR code on the sign-in screen, the fake panel's telephone side
// approving it, in Chromium against vornex-headless.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { openPage, recordCalls, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'scenario.json'));
const DEMO = { server_id: '1', username: 'demo', password: 'demo' };

// A new QR code through "Actualiser le QR code": the address it carries, as the telephone reads it.
async function freshQR(page) {
  await page.locator('#inlineLoginQR .qr-image').waitFor({ state: 'visible' });
  const created = page.waitForResponse(
    (response) => response.url().endsWith('/rpc') && JSON.parse(response.request().postData()).method === 'pair.create',
  );
  await page.click('#inlineLoginQR button');
  const { result } = await (await created).json();
  await page.locator('#inlineLoginQR .qr-image').waitFor({ state: 'visible' });
  return result;
}

async function signInScreen() {
  const player = await e2e.startPlayer();
  const page = await openPage(e2e.browser, player.launch, { width: 1280, height: 720 });
  await page.locator('#login').waitFor({ state: 'visible' });
  return page;
}

test('the telephone approves the QR code and the shell opens on its account', async () => {
  const page = await signInScreen();
  const created = await freshQR(page);
  assert.equal(await page.textContent('#inlineLoginQR h2'), 'Connexion sur téléphone via QR code');
  assert.equal(await page.textContent('#inlineLoginQR .qr-short-code'), created.code);
  assert.match(created.code, /^[0-9A-F]{6}$/);
  assert.equal(await page.textContent('#inlineLoginQR .qr-note'), 'Scannez avec votre téléphone. Valable 5 minutes.');
  // Drawn at 6 pixels a cell with a margin of 4 pixels on each side; the smallest code is 21 cells.
  const drawn = await page.$eval('#inlineLoginQR .qr-image', (image) => ({
    src: image.src.slice(0, 22),
    width: image.naturalWidth,
    height: image.naturalHeight,
    alt: image.alt,
  }));
  assert.equal(drawn.src, 'data:image/gif;base64,');
  assert.equal(drawn.alt, 'QR code temporaire de connexion');
  assert.equal(drawn.width, drawn.height);
  assert.equal((drawn.width - 8) % 6, 0);
  assert.ok((drawn.width - 8) / 6 >= 21);
  await screenshots(page, 'login-qr');
  await page.setViewportSize({ width: 1280, height: 720 });

  await e2e.fake.control('pair/approve', { url: created.url, credentials: DEMO });
  await page.locator('#shell').waitFor({ state: 'visible' });
  assert.equal(await page.textContent('#accountBadge'), 'VORNEX Or · demo · Principal');
  assert.deepEqual(page.problems, []);
});

test('a tampered envelope is refused in the QR note and signs nothing in', async () => {
  const page = await signInScreen();
  const created = await freshQR(page);
  await e2e.fake.control('pair/approve', { url: created.url, credentials: DEMO, spoiler: 'flipped_byte' });
  await page.waitForFunction(
    () => document.querySelector('#inlineLoginQR .qr-note').textContent === 'Connexion chiffrée invalide.',
  );
  assert.equal(await page.isHidden('#shell'), true);
  assert.equal(await page.evaluate(async () => (await import('/core/api.js')).api('boot').then((s) => s.active)), '');
  // The attempt ended: no further poll, so the telephone's next approval waits for a new QR code.
  const calls = recordCalls(page);
  await e2e.fake.control('pair/approve', { url: created.url, credentials: DEMO });
  await new Promise((resolve) => setTimeout(resolve, 2500));
  assert.equal(calls.includes('pair.poll'), false);
  assert.equal(await page.isHidden('#shell'), true);
  assert.deepEqual(page.problems, []);
});
