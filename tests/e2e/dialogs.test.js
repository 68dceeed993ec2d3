// Dialogs, the parental prompt and the notes shown over them, in Chromium against vornex-headless.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, recordCalls, pixel, screenshots, suite, SCREEN_SIZES } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

const focusedLabel = (page) =>
  page.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.textContent);

async function openClearResumes(page) {
  await page.click('text=Effacer les positions de reprise');
  await page.locator('#modal[open]').waitFor();
}

test('a dialog closes one way, starts on its first action and keeps the focus inside', async () => {
  const { page } = await e2e.signedIn('demo');
  const calls = recordCalls(page);
  await page.click('#nav [data-page="settings"]');

  await openClearResumes(page);
  assert.equal(await page.textContent('.modal-title'), 'Effacer les positions de reprise de ce compte ?');
  const labels = await page.$$eval('#modal button', (buttons) => buttons.map((b) => b.getAttribute('aria-label') || b.textContent));
  assert.deepEqual(labels, ['Confirmer', 'Annuler', 'Fermer']);
  await page.waitForFunction(() => document.activeElement.textContent === 'Confirmer');
  for (const [key, expected] of [
    ['Tab', 'Annuler'],
    ['Tab', 'Fermer'],
    ['Tab', 'Confirmer'],
    ['Shift+Tab', 'Fermer'],
  ]) {
    await page.keyboard.press(key);
    assert.equal(await focusedLabel(page), expected, key);
  }

  await page.keyboard.press('Escape');
  await page.locator('#modal').waitFor({ state: 'hidden' });
  for (const close of ['#closeModal', '#modal >> text=Annuler']) {
    await openClearResumes(page);
    await page.click(close);
    await page.locator('#modal').waitFor({ state: 'hidden' });
  }
  assert.equal(calls.includes('settings.clear'), false);

  await openClearResumes(page);
  await page.click('#modal >> text=Confirmer');
  await page.locator('#toast', { hasText: 'Positions de reprise effacées.' }).waitFor();
  assert.equal(calls.filter((method) => method === 'settings.clear').length, 1);
  assert.deepEqual(page.problems, []);
});

test('the PIN prompt says what it unlocks and checks the code’s form in French', async () => {
  const { page } = await e2e.signedIn('demo');
  await callModule(page, '/core/api.js', 'api', 'parental.save', { pin: '2580', protected: ['movie'] });
  await callModule(page, '/core/api.js', 'api', 'parental.lock');
  const calls = recordCalls(page);

  await page.click('#nav [data-page="movie"]');
  await page.locator('#pinInput').waitFor();
  assert.equal(await page.textContent('.pin-reason'), 'Code parental requis pour ouvrir «\u00a0Films\u00a0».');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pinInput');
  for (const [typed, message] of [
    ['', 'Saisissez votre code parental.'],
    ['12', 'Le code parental compte 4 à 8 chiffres.'],
    ['12ab', 'Le code parental compte 4 à 8 chiffres.'],
  ]) {
    await page.fill('#pinInput', typed);
    await page.click('text=Déverrouiller');
    assert.equal(await page.textContent('#modal .error'), message, JSON.stringify(typed));
  }
  assert.equal(calls.includes('parental.unlock'), false);
  await screenshots(page, 'pin-prompt');

  await page.fill('#pinInput', '2580');
  await page.click('text=Déverrouiller');
  await page.locator('#folderList button', { hasText: 'Tous les films' }).waitFor();
  assert.equal(await page.evaluate(() => document.getElementById('modal').open), false);
  assert.deepEqual(page.problems, []);
});

test('the parental dialog checks the new code in French and the settings page shows the change at once', async () => {
  const { page } = await e2e.signedIn('salon');
  const calls = recordCalls(page);
  await page.click('#nav [data-page="settings"]');
  await page.click('text=Activer le contrôle parental');
  await page.locator('#newPin').waitFor();
  for (const [typed, message] of [
    ['', 'Saisissez un code PIN de 4 à 8 chiffres.'],
    ['12a', 'Le code PIN doit compter 4 à 8 chiffres, sans lettre ni espace.'],
    ['123456789', 'Le code PIN doit compter 4 à 8 chiffres, sans lettre ni espace.'],
  ]) {
    await page.evaluate((value) => {
      document.getElementById('newPin').value = value;
    }, typed);
    await page.click('text=Enregistrer le contrôle parental');
    assert.equal(await page.textContent('#modal .error'), message, JSON.stringify(typed));
  }
  assert.equal(calls.includes('parental.save'), false);

  await page.fill('#newPin', '4321');
  await page.click('text=Enregistrer le contrôle parental');
  await page.locator('.card button', { hasText: 'Modifier le contrôle parental' }).waitFor();
  assert.equal(await page.textContent('#pageTitle'), 'Paramètres');

  await page.click('text=Modifier le contrôle parental');
  await page.locator('#pinInput').waitFor();
  assert.equal(await page.textContent('.pin-reason'), 'Code parental requis pour modifier le contrôle parental.');
  await page.fill('#pinInput', '4321');
  await page.click('text=Déverrouiller');
  await page.click('text=Désactiver le contrôle parental');
  await page.locator('.card button', { hasText: 'Activer le contrôle parental' }).waitFor();
  assert.deepEqual(page.problems, []);
});

// The element is drawn above the dialog's backdrop: the screen shows its own background colour
// a few pixels inside its left edge, not that colour darkened.
async function onTop(page, selector) {
  const { x, y, colour } = await page.$eval(selector, (element) => {
    const box = element.getBoundingClientRect();
    return { x: box.left + 10, y: box.top + box.height / 2, colour: getComputedStyle(element).backgroundColor };
  });
  const wanted = colour.match(/\d+/g).slice(0, 3).map(Number);
  const shown = await pixel(page, x, y);
  return shown.every((value, index) => Math.abs(value - wanted[index]) <= 6);
}

// Boxes of the visible controls of the shell that overlap the toast.
function controlsUnderToast(page) {
  return page.evaluate(() => {
    const toast = document.getElementById('toast').getBoundingClientRect();
    const covered = [];
    for (const control of document.querySelectorAll('#shell button, #shell input, #shell select')) {
      const box = control.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const apart = box.right <= toast.left || box.left >= toast.right || box.bottom <= toast.top || box.top >= toast.bottom;
      if (!apart) covered.push(control.textContent || control.id);
    }
    return covered;
  });
}

test('the busy indicator and toasts show above an open dialog; the welcome toast covers no control', async () => {
  const { page } = await e2e.signedIn('chambre');
  await page.locator('#toast', { hasText: 'Bienvenue · Vos programmes vous attendent' }).waitFor();
  for (const size of SCREEN_SIZES) {
    await page.setViewportSize(size);
    await callModule(page, '/core/feedback.js', 'toast', 'Bienvenue · Vos programmes vous attendent sur VORNEX TV & ZAVORI.');
    assert.deepEqual(await controlsUnderToast(page), [], `${size.width}×${size.height}`);
  }
  await screenshots(page, 'welcome-toast', () =>
    callModule(page, '/core/feedback.js', 'toast', 'Bienvenue · Vos programmes vous attendent sur VORNEX TV & ZAVORI.'),
  );

  await page.click('#nav [data-page="settings"]');
  await page.click('text=Gérer mes comptes');
  await page.locator('#modal[open]').waitFor();
  await page.evaluate(async () => {
    const { busy } = await import('/core/feedback.js');
    busy(() => new Promise((resolve) => (window.releaseBusy = resolve)), 'Enregistrement en cours…');
  });
  await page.locator('#loading').waitFor();
  await screenshots(page, 'busy-over-dialog');
  assert.equal(await onTop(page, '#loading'), true);
  const style = await page.$eval('#loading', (element) => {
    const computed = getComputedStyle(element);
    return { size: parseFloat(computed.fontSize), colour: computed.color };
  });
  assert.ok(style.size >= 14, `${style.size}px`);
  await callModule(page, '/core/feedback.js', 'toast', 'Compte enregistré.');
  assert.equal(await onTop(page, '#toast'), true);
  await page.evaluate(() => window.releaseBusy());
  await page.locator('#loading').waitFor({ state: 'hidden' });
  assert.deepEqual(page.problems, []);
});
