// The sign-in screen: the ranges, the form, the saved accounts; and the summary every account
// method answers, applied wherever it shows.
import { api } from '../core/api.js';
import { $, node, clear, text, show } from '../core/dom.js';
import { badgeText, date, expiryDue, listOf, nowSeconds, platformVersion } from '../core/format.js';
import { busy, button, safe } from '../core/feedback.js';
import { closeModal } from '../core/dialogs.js';
import { GENERIC_FAILURE } from '../core/constants.js';
import { currentSummary, keepSummary, profile } from '../core/summary.js';
import { checkForm } from '../core/validation.js';
import { fieldSteps } from '../core/keys.js';
import { forgetPlaying, leaveFull, syncLayout } from '../core/video.js';
import { hideExpiry } from './expiry.js';
import { enter } from './navigation.js';
import { METHODS } from '../core/methods.js';
import { showShellFace, showSignInFace } from '../core/face.js';

export function updateSummary(summary) {
  const before = profile();
  keepSummary(summary);
  const after = profile();
  text('build', platformVersion(summary));
  const platform = summary.platform ? `${summary.platform.toUpperCase()} · ` : '';
  text('platform', `${platform}VERSION ${summary.version}`);
  text('loginVersion', summary.version);
  const changed = !before || !after || before.id !== after.id || before.expires_at !== after.expires_at;
  if (changed || !expiryDue(after, nowSeconds())) hideExpiry();
  text('accountBadge', badgeText(summary));
  drawSubscription(after);
  drawSavedAccounts();
  show('backAccount', Boolean(after));
}

function drawSubscription(account) {
  const target = clear('subscription');
  if (!target || !account) return;
  target.append(node('span', 'subscription-label', 'Fin d’abonnement'));
  if (account.expiry_state === 'dated') target.append(node('strong', null, date(account.expires_at)));
  else if (account.expiry_state === 'unlimited') target.append(node('strong', null, 'Sans limite annoncée'));
  else target.append(node('strong', null, 'Non communiquée'));
}

function drawSavedAccounts() {
  const list = clear('savedLogin');
  const accounts = currentSummary()?.accounts || [];
  for (const account of accounts) {
    const entry = button('', () => chooseAccount(account.id), account.active ? 'saved-account open' : 'saved-account');
    entry.append(
      node('strong', null, account.label),
      node('span', null, account.active ? 'Compte actuellement ouvert' : 'Ouvrir ce compte sans ressaisir les identifiants'),
    );
    list.append(entry);
  }
  show(list, accounts.length > 0);
}

// A failure offers "Réessayer", which asks for the ranges again.
export async function fillServers() {
  const select = $('server');
  show('retryServers', false);
  try {
    const rows = listOf(await api(METHODS.servers), 'servers');
    const options = [new Option('Choisissez votre gamme', '')];
    for (const row of rows) {
      if (row && typeof row === 'object') options.push(new Option(String(row.name ?? ''), String(row.id ?? '')));
    }
    // A range picked while the list was being asked again stays picked.
    const chosen = select.value;
    select.replaceChildren(...options);
    if (options.some((option) => option.value === chosen)) select.value = chosen;
  } catch (error) {
    text('loginError', error.message);
    select.replaceChildren(new Option('Gammes indisponibles', ''));
    show('retryServers', true);
  }
}

// Without a message the error line keeps what an earlier step put there.
export function showLogin(message) {
  showSignInFace();
  if (message !== undefined) text('loginError', message);
  syncLayout();
  focusSignIn();
}

// A saved account first, else the first field still to fill.
function focusSignIn() {
  const saved = $('savedLogin').querySelector('button');
  const empty = ['server', 'username', 'password'].map($).find((field) => !field.value);
  (saved && !saved.closest('[hidden]') ? saved : empty || $('connect')).focus();
}

async function signIn(event) {
  event.preventDefault();
  text('loginError', '');
  if (!checkForm($('loginForm'), $('loginError'))) return;
  const connect = $('connect');
  connect.disabled = true;
  try {
    const summary = await busy(
      () =>
        api(METHODS.login, {
          server_id: $('server').value,
          username: $('username').value,
          password: $('password').value,
        }),
      'Connexion depuis cet ordinateur…',
    );
    $('password').value = '';
    updateSummary(summary);
    enter();
  } catch (error) {
    if (!error || error.name !== 'AbortError') text('loginError', (error && error.message) || GENERIC_FAILURE);
    // A failed sign-in also closes the account that was open: show what is open now.
    try {
      updateSummary(await api(METHODS.boot));
    } catch {
      // The error line already tells what went wrong.
    }
  } finally {
    connect.disabled = false;
  }
}

export async function chooseAccount(id) {
  hideExpiry();
  try {
    const summary = await busy(() => api(METHODS.accountsSelect, { id }), 'Ouverture du compte…');
    updateSummary(summary);
    closeModal();
    enter();
  } catch (error) {
    forgetPlaying();
    leaveFull();
    await safe(async () => updateSummary(await api(METHODS.boot)));
    closeModal();
    showLogin((error && error.message) || GENERIC_FAILURE);
  }
}

function togglePassword() {
  const field = $('password');
  const reveal = field.type === 'password';
  field.type = reveal ? 'text' : 'password';
  text('showPassword', reveal ? 'Masquer' : 'Afficher');
  $('showPassword').setAttribute('aria-pressed', String(reveal));
}

export function installSignIn() {
  $('loginForm').addEventListener('submit', signIn);
  fieldSteps($('loginForm'));
  $('showPassword').addEventListener('click', togglePassword);
  $('retryServers').addEventListener('click', () => {
    text('loginError', '');
    $('server').replaceChildren(new Option('Chargement des gammes…', ''));
    fillServers();
  });
  $('backAccount').addEventListener('click', () => {
    showShellFace();
    syncLayout();
  });
}
