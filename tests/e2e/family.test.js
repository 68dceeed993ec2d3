// Family profiles from the page: a member with its own PIN and favourites, the block after five
// wrong codes, the account pill naming who watches, and the way back to "Principal".
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { callModule, recordCalls, screenshots, suite } = require('./harness');

const e2e = suite(path.join(__dirname, 'screens.json'));

const api = (page, method, args) => callModule(page, '/core/api.js', 'api', method, args);

const WRONG_PIN = 'Code PIN du profil incorrect.';
const BLOCKED = 'Patientez une minute avant de réessayer.';

async function dialogTitled(page, title) {
  await page.locator('#modal .modal-title', { hasText: title }).waitFor();
}

// The family dialog's rows as the user reads them: the name line and the row's button, if any.
async function familyDialog(page) {
  await page.click('#accountBadge');
  await dialogTitled(page, 'Profils familiaux');
  return page.$$eval('#modal .account-row', (rows) =>
    rows.map((row) => [row.querySelector('.account-about').textContent, row.querySelector('button')?.textContent ?? null]),
  );
}

// The toast an action leads to, even when it repeats the text already shown.
async function toastOf(page, action) {
  await page.evaluate(() => {
    document.getElementById('toast').textContent = '';
  });
  await action();
  await page.waitForFunction(() => document.getElementById('toast').textContent !== '');
  return page.textContent('#toast');
}

// The core finds an item in the listing it loaded, so the list comes first.
async function firstMovies(page) {
  return (await api(page, 'catalog', { kind: 'movie', folder: 'all', offset: 0, limit: 2 })).items;
}

async function favouriteNames(page) {
  await page.click('#nav [data-page="favorites"]');
  await page.locator('#otherPage .result-tile, #otherPage .results > p.muted').first().waitFor();
  return page.$$eval('#otherPage .result-tile strong', (names) => names.map((name) => name.textContent));
}

async function enteredAs(page, member) {
  await page.locator('#accountBadge', { hasText: `VORNEX Or · demo · ${member}` }).waitFor();
  await page.locator('#modal').waitFor({ state: 'hidden' });
  await page.locator('#shell').waitFor({ state: 'visible' });
}

test('a member with a PIN keeps its own favourites; five wrong codes block; back to "Principal"', async () => {
  const { page } = await e2e.signedIn('demo');
  await enteredAs(page, 'Principal');
  const movies = await firstMovies(page);
  await api(page, 'favorite', { kind: 'movie', id: movies[0].id });

  await page.click('#nav [data-page="settings"]');
  const familyCard = page.locator('.card', { hasText: 'Famille et synchronisation' });
  await familyCard.waitFor();
  assert.equal(
    await familyCard.locator('p').textContent(),
    'Chaque membre possède ses favoris et ses reprises. Connectez les appareils au même compte et à la même gamme.',
  );
  assert.deepEqual(await familyCard.locator('button').allTextContents(), [
    'Choisir ou créer un profil',
    'Synchroniser maintenant',
    'Mes rappels de programmes',
  ]);
  await page.locator('#toast').waitFor({ state: 'hidden' });
  await screenshots(page, 'family-card', () => familyCard.scrollIntoViewIfNeeded());
  assert.equal(
    await toastOf(page, () => familyCard.locator('button', { hasText: 'Synchroniser maintenant' }).click()),
    'Favoris, profils et positions de lecture synchronisés.',
  );

  await familyCard.locator('button', { hasText: 'Choisir ou créer un profil' }).click();
  await dialogTitled(page, 'Profils familiaux');
  await page.click('#modal >> text=Créer un profil');
  await dialogTitled(page, 'Nouveau profil familial');

  // A malformed code never reaches the core; a blank name is the core's to refuse, and the form stays.
  const calls = recordCalls(page);
  await page.fill('#memberName', 'Léa');
  await page.fill('#memberNewPin', '12a');
  await page.click('#modal >> text=Créer le profil');
  assert.equal(await page.textContent('#modal .error'), 'Le code PIN compte 4 à 8 chiffres, sans lettre ni espace.');
  assert.equal(calls.includes('family.create'), false);
  // The name holds 40 characters as the core counts them, an emoji being one.
  await page.fill('#memberName', `${'🌸'.repeat(30)}Léa et Tom`);
  assert.equal(await page.inputValue('#memberName'), `${'🌸'.repeat(30)}Léa et Tom`);
  await page.fill('#memberName', `${'🌸'.repeat(30)}Léa et Tomi`);
  assert.equal(await page.inputValue('#memberName'), `${'🌸'.repeat(30)}Léa et Tom`);
  await page.fill('#memberName', '   ');
  await page.fill('#memberNewPin', '');
  assert.equal(
    await toastOf(page, () => page.click('#modal >> text=Créer le profil')),
    'Nom invalide ou limite de 8 profils atteinte.',
  );
  await dialogTitled(page, 'Nouveau profil familial');

  await page.fill('#memberName', ' Léa ');
  await page.fill('#memberNewPin', '2468');
  await page.click('#modal >> text=Créer le profil');
  await dialogTitled(page, 'Profils familiaux');
  const familyCalls = ['family.create', 'sync', 'family.list'];
  assert.deepEqual(calls.filter((method) => familyCalls.includes(method)).slice(-3), familyCalls);
  assert.deepEqual(
    await page.$$eval('#modal .account-row', (rows) => rows.map((row) => row.textContent)),
    ['LéaOuvrir avec le code PIN', 'Principal · Actuel'],
  );
  // The page learns who has a PIN, never the PIN's hash nor its salt.
  const listed = await api(page, 'family.list');
  for (const member of listed.members) assert.deepEqual(Object.keys(member).sort(), ['id', 'name', 'pin']);
  await page.locator('#toast').waitFor({ state: 'hidden' });
  await screenshots(page, 'family-dialog');

  await page.click('#modal >> text=Ouvrir avec le code PIN');
  await dialogTitled(page, 'Code PIN · Léa');
  for (let attempt = 1; attempt <= 5; attempt += 1) {
    await page.fill('#memberPin', '1357');
    assert.equal(await toastOf(page, () => page.click('#modal >> text=Ouvrir le profil')), WRONG_PIN, `attempt ${attempt}`);
  }
  // Blocked now, the right code included; the form stays for later.
  await page.fill('#memberPin', '2468');
  assert.equal(await toastOf(page, () => page.click('#modal >> text=Ouvrir le profil')), BLOCKED);
  await dialogTitled(page, 'Code PIN · Léa');
  assert.match(await page.textContent('#accountBadge'), /· Principal$/);

  // Opening the account again starts its PIN counters afresh, as the minute's end would.
  await page.click('#modal #closeModal');
  await page.click('#nav [data-page="settings"]');
  await page.click('.card >> text=Ajouter un compte');
  await page.click('#savedLogin .saved-account.open');
  await enteredAs(page, 'Principal');

  assert.deepEqual(await familyDialog(page), [
    ['Léa', 'Ouvrir avec le code PIN'],
    ['Principal · Actuel', null],
  ]);
  await page.click('#modal >> text=Ouvrir avec le code PIN');
  await dialogTitled(page, 'Code PIN · Léa');
  await page.fill('#memberPin', '2468');
  await page.click('#modal >> text=Ouvrir le profil');
  await enteredAs(page, 'Léa');

  assert.deepEqual(await favouriteNames(page), []);
  assert.deepEqual(await firstMovies(page), movies);
  await api(page, 'favorite', { kind: 'movie', id: movies[1].id });
  assert.deepEqual(await favouriteNames(page), [movies[1].name]);

  assert.deepEqual(await familyDialog(page), [
    ['Léa · Actuel', null],
    ['Principal', 'Ouvrir'],
  ]);
  await page.click('#modal button:text-is("Ouvrir")');
  await enteredAs(page, 'Principal');
  assert.deepEqual(await favouriteNames(page), [movies[0].name]);
  assert.deepEqual(page.problems, []);
});
