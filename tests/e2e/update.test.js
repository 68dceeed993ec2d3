// The update check and install from the settings page, in Chromium against vornex-headless, with a
// recording package installer in place of the desktop's.
'use strict';

const { after, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { recordCalls, screenshots, suite, tempFolder } = require('./harness');

const HANDED_TO_INSTALLER = 'Mise à jour téléchargée. Confirmez l’installation, puis relancez VORNEX.';

// The player inherits this environment: its installer writes the arguments it was given.
const installerFolder = tempFolder('vornex-e2e-installer-');
const installer = path.join(installerFolder, 'installer');
fs.writeFileSync(installer, '#!/bin/sh\nprintf "%s\\n" "$@" > "$(dirname "$0")/arguments.part"\nmv "$(dirname "$0")/arguments.part" "$(dirname "$0")/arguments"\n', { mode: 0o700 });
process.env.VORNEX_PACKAGE_INSTALLER = installer;
after(() => fs.rmSync(installerFolder, { recursive: true, force: true }));

const e2e = suite(path.join(__dirname, 'update.json'));

async function openUpdate(page) {
  await page.click('#nav [data-page="settings"]');
  await page.click('text=Rechercher une mise à jour');
  await page.locator('#modal[open] .modal-title', { hasText: 'Mise à jour Linux' }).waitFor();
}

async function installed() {
  const file = path.join(installerFolder, 'arguments');
  for (let i = 0; i < 200 && !fs.existsSync(file); i += 1) await new Promise((resolve) => setTimeout(resolve, 50));
  return fs.readFileSync(file, 'utf8');
}

test('a published update is offered, downloaded, checked and handed to the package installer', async () => {
  const { page } = await e2e.signedIn('demo');
  await openUpdate(page);
  const texts = await page.$$eval('#modalBody > *', (elements) => elements.map((element) => element.textContent));
  assert.deepEqual(texts.slice(0, 5), [
    'Mise à jour Linux',
    'Version actuelle : 1.0.0',
    'Version 1.1.0',
    'Lecture plus rapide des chaînes et corrections du guide des programmes.',
    '3 Mio',
  ]);
  await screenshots(page, 'update-offer');

  // A damaged download is refused with its text; the dialog stays for another try.
  await e2e.fake.control('update', { form: 'corrupt' });
  await page.click('#modal >> text=Télécharger et installer');
  await page.locator('#toast', { hasText: 'Le fichier reçu est incomplet ou invalide.' }).waitFor();
  assert.equal(fs.existsSync(path.join(installerFolder, 'arguments')), false);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), true);

  await e2e.fake.control('update', { form: 'good' });
  const calls = recordCalls(page);
  await page.click('#modal >> text=Télécharger et installer');
  await page.locator('#toast', { hasText: HANDED_TO_INSTALLER }).waitFor();
  assert.equal(calls.filter((method) => method === 'update').length, 1);
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  const [argument] = (await installed()).trim().split('\n');
  assert.match(path.basename(argument), /^VORNEX-Update-[0-9a-f]{64}\.deb$/);
  assert.ok(fs.readFileSync(argument).subarray(0, 21).equals(Buffer.from('!<arch>\ndebian-binary')));
  await screenshots(page, 'update-installing');
  assert.deepEqual(page.problems, []);
});
