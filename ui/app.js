'use strict';
// The page's shell: the call function with its parental-PIN retry, the shared dialogs and
// notifications, the sign-in screen with its saved accounts, navigation and the periodic calls.
// Loaded as a plain script after the other scripts of the page; also required by the unit tests,
// which use only its pure functions.

const PRODUCT = 'VORNEX TV & ZAVORI';
const LOCAL_DOWN = 'L’interface locale ne répond plus. Relancez VORNEX.';
const CANCELLED = 'Action annulée.';
const GENERIC_FAILURE = 'Une erreur est survenue.';
const UNKNOWN_METHODS = new Set(['Action inconnue.', 'Fonction inconnue.']);
const REMOVED_REMOTELY =
  'Ce compte a été supprimé de cet appareil depuis le panel. Choisissez un autre compte enregistré.';
const EXPIRY_WINDOW_SECONDS = 14 * 86400;
const EXPIRY_BANNER_MS = 10000;
const TOAST_MS = 4800;
const HEARTBEAT_MS = 60000;
const DEVICE_COMMANDS_MS = 30000;

const PAGE_NAMES = {
  live: 'Chaînes TV',
  replay: 'Replay',
  movie: 'Films',
  series: 'Séries',
  favorites: 'Favoris',
  search: 'Recherche',
  programs: 'Programmes du jour',
  settings: 'Paramètres',
};
const CATALOGUE_PAGES = ['live', 'replay', 'movie', 'series'];
const SECTIONS = ['live', 'replay', 'movie', 'series'];

const state = {
  summary: null,
  page: 'live',
  kind: 'live',
  folder: 'all',
  folders: [],
  catalog: null,
  selected: null,
  playing: null,
  full: false,
  generation: 0,
  guide: new Map(),
  guideQueue: [],
  guideActive: 0,
  noticeSeen: new Set(),
};

// Pages and hooks that other screens register: catalogue views, the guide header, the preview.
const views = {};
let experience = null;

// ---------------------------------------------------------------- pure helpers

function pad2(value) {
  return String(value).padStart(2, '0');
}

// Milliseconds as [h:]mm:ss; negative or invalid durations count as zero.
function clock(ms) {
  const total = Number.isFinite(Number(ms)) && Number(ms) > 0 ? Math.floor(Number(ms) / 1000) : 0;
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const rest = `${pad2(minutes)}:${pad2(seconds)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

function hour(seconds) {
  return new Date(Number(seconds) * 1000).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

function date(seconds) {
  return new Date(Number(seconds) * 1000).toLocaleDateString('fr-FR', {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
  });
}

// The account is due for the renewal banner: a known end date at most fourteen days ahead.
function expiryDue(account, nowSeconds) {
  if (!account || account.expiry_state !== 'dated') return false;
  const end = account.expires_at;
  if (!Number.isInteger(end)) return false;
  return end > nowSeconds && end - nowSeconds <= EXPIRY_WINDOW_SECONDS;
}

function expiryText(account) {
  return `Votre abonnement expire le ${date(account.expires_at)}. Contactez VORNEX pour renouveler votre abonnement.`;
}

// Both shapes of the panel's lists: a bare list or an object holding it under `key`.
function listOf(answer, key) {
  if (Array.isArray(answer)) return answer;
  if (answer && Array.isArray(answer[key])) return answer[key];
  return [];
}

// The first notice not shown yet in this page's life, marked as shown; with its toast text.
function nextNotice(answer, seen) {
  for (const row of listOf(answer, 'notices')) {
    if (!row || typeof row !== 'object') continue;
    const identity = `${row.id ?? ''}${row.body ?? ''}`;
    if (seen.has(identity)) continue;
    seen.add(identity);
    const body = row.body ? row.body : row.message || '';
    return row.title ? `${row.title} · ${body}` : body;
  }
  return null;
}

function badgeText(summary) {
  const account = activeAccount(summary);
  if (!account) return '';
  return summary.family_name ? `${account.label} · ${summary.family_name}` : account.label;
}

function activeAccount(summary) {
  if (!summary || !Array.isArray(summary.accounts)) return null;
  return summary.accounts.find((account) => account.active) || null;
}

function unknownMethod(error) {
  return Boolean(error) && UNKNOWN_METHODS.has(error.message);
}

// ---------------------------------------------------------------- calls to the core

let pinPrompt = null;

// All calls refused at the same time share one PIN dialog and all repeat once it succeeds.
function sharedPin() {
  if (!pinPrompt) {
    pinPrompt = askPin().finally(() => {
      pinPrompt = null;
    });
  }
  return pinPrompt;
}

async function api(method, args = {}, options = {}) {
  for (;;) {
    let answer;
    try {
      const response = await fetch('/rpc', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ method, args }),
        signal: options.signal,
      });
      if (!response.ok) throw new Error(LOCAL_DOWN);
      answer = await response.json();
    } catch (error) {
      if (error && error.name === 'AbortError') throw error;
      throw new Error(LOCAL_DOWN);
    }
    if (answer.error === 'PIN_REQUIRED') {
      await sharedPin();
      continue;
    }
    if (answer.error) throw new Error(answer.error);
    return answer.result;
  }
}

async function safe(fn) {
  try {
    return await fn();
  } catch (error) {
    if (error && error.name === 'AbortError') return undefined;
    toast((error && error.message) || GENERIC_FAILURE);
    return undefined;
  }
}

const busyCalls = { count: 0 };

async function busy(fn, label = 'Chargement…') {
  busyCalls.count += 1;
  text('loadingText', label);
  show('loading', true);
  try {
    return await fn();
  } finally {
    busyCalls.count -= 1;
    if (busyCalls.count === 0) show('loading', false);
  }
}

// ---------------------------------------------------------------- elements

function $(id) {
  return typeof id === 'string' ? document.getElementById(id) : id;
}

function node(tag, className, content) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (content !== undefined && content !== null) element.textContent = String(content);
  return element;
}

function button(label, action, className) {
  const element = node('button', className, label);
  element.type = 'button';
  element.addEventListener('click', () => safe(() => action(element)));
  return element;
}

function clear(element) {
  const target = $(element);
  if (target) target.replaceChildren();
  return target;
}

function text(id, value) {
  const target = $(id);
  if (target) target.textContent = value === undefined || value === null ? '' : String(value);
}

function show(element, visible) {
  const target = $(element);
  if (target) target.hidden = !visible;
}

function image(address, alt) {
  const element = document.createElement('img');
  element.loading = 'lazy';
  element.decoding = 'async';
  element.alt = alt || '';
  element.addEventListener('error', () => element.removeAttribute('src'), { once: true });
  if (address) element.src = address;
  return element;
}

let toastTimer = 0;

function toast(message) {
  text('toast', message);
  show('toast', true);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => show('toast', false), TOAST_MS);
}

// ---------------------------------------------------------------- the dialog

function modal(title) {
  const body = clear('modalBody');
  body.append(node('h2', 'modal-title', title));
  const dialog = $('modal');
  if (!dialog.open) dialog.showModal();
  syncLayout();
  return body;
}

function closeModal() {
  const dialog = $('modal');
  if (dialog.open) dialog.close();
  syncLayout();
}

// Resolves true only for "Confirmer"; any other way of closing the dialog answers false.
function confirm(question) {
  return new Promise((resolve) => {
    const body = modal(question);
    let answered = false;
    const finish = (value) => {
      if (answered) return;
      answered = true;
      $('modal').removeEventListener('close', onClose);
      resolve(value);
    };
    const onClose = () => finish(false);
    $('modal').addEventListener('close', onClose);
    const actions = node('div', 'actions');
    actions.append(
      button('Confirmer', () => {
        finish(true);
        closeModal();
      }, 'gold'),
      button('Annuler', () => {
        finish(false);
        closeModal();
      }),
    );
    body.append(actions);
  });
}

// Resolves with the trimmed text, or with nothing when the dialog closes another way.
function promptText(title, value) {
  return new Promise((resolve) => {
    const body = modal(title);
    let answered = false;
    const finish = (result) => {
      if (answered) return;
      answered = true;
      $('modal').removeEventListener('close', onClose);
      resolve(result);
    };
    const onClose = () => finish(undefined);
    $('modal').addEventListener('close', onClose);
    const form = node('form', 'dialog-form');
    const field = node('input');
    field.type = 'text';
    field.required = true;
    field.maxLength = 80;
    field.value = value || '';
    field.setAttribute('aria-label', title);
    const save = node('button', 'gold', 'Enregistrer');
    save.type = 'submit';
    form.append(field, save);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      finish(field.value.trim());
      closeModal();
    });
    body.append(form);
    field.focus();
    field.select();
  });
}

// The parental code prompt; stays open on a wrong code and rejects when closed without success.
function askPin() {
  return new Promise((resolve, reject) => {
    const body = modal('Contrôle parental');
    let settled = false;
    const onClose = () => {
      if (settled) return;
      settled = true;
      reject(new Error(CANCELLED));
    };
    $('modal').addEventListener('close', onClose, { once: true });
    const form = node('form', 'dialog-form');
    const label = node('label', null, 'Code parental');
    const field = node('input');
    field.type = 'password';
    field.inputMode = 'numeric';
    field.maxLength = 8;
    field.required = true;
    field.autocomplete = 'off';
    field.id = 'pinInput';
    label.htmlFor = field.id;
    const error = node('p', 'error');
    error.setAttribute('role', 'alert');
    const submit = node('button', 'gold', 'Déverrouiller');
    submit.type = 'submit';
    form.append(label, field, error, submit);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      error.textContent = '';
      submit.disabled = true;
      try {
        await unlockCall(field.value);
        settled = true;
        $('modal').removeEventListener('close', onClose);
        closeModal();
        resolve();
      } catch (failure) {
        error.textContent = (failure && failure.message) || GENERIC_FAILURE;
        field.select();
      } finally {
        submit.disabled = false;
      }
    });
    body.append(form);
    field.focus();
  });
}

// The unlock itself goes straight to the core: a refusal here must not open another prompt.
async function unlockCall(pin) {
  let answer;
  try {
    const response = await fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ method: 'parental.unlock', args: { pin } }),
    });
    if (!response.ok) throw new Error(LOCAL_DOWN);
    answer = await response.json();
  } catch {
    throw new Error(LOCAL_DOWN);
  }
  if (answer.error) throw new Error(answer.error);
  return answer.result;
}

// ---------------------------------------------------------------- video surface

let layoutFrame = 0;

// Tells the core where the video belongs; its answer is not read and a failure is ignored.
function syncLayout() {
  if (typeof document === 'undefined') return;
  cancelAnimationFrame(layoutFrame);
  layoutFrame = requestAnimationFrame(() => {
    const host = $(state.full ? 'videoFull' : 'videoPreview');
    if (!host) return;
    const rect = host.getBoundingClientRect();
    const tvShown = !$('tvPage').hidden && (state.page === 'live' || state.page === 'replay');
    const visible =
      Boolean(state.playing) && !$('modal').open && $('login').hidden && (state.full || tvShown);
    const layout = {
      x: Math.round(rect.x),
      y: Math.round(rect.y),
      width: Math.round(rect.width),
      height: Math.round(rect.height),
      scale: window.devicePixelRatio || 1,
      visible,
      full: state.full,
    };
    fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ method: 'player.layout', args: layout }),
    }).catch(() => {});
  });
}

function leaveFull() {
  state.full = false;
  show('fullPlayer', false);
}

function forgetPlaying() {
  state.playing = null;
}

// ---------------------------------------------------------------- summary and accounts

function profile() {
  return activeAccount(state.summary);
}

function updateSummary(summary) {
  const before = profile();
  state.summary = summary;
  const after = profile();
  text('build', `Windows ${summary.version}`);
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
  if (!list) return;
  const accounts = (state.summary && state.summary.accounts) || [];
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

async function fillServers() {
  const select = $('server');
  try {
    const rows = listOf(await api('servers'), 'servers');
    const options = [new Option('Choisissez votre gamme', '')];
    for (const row of rows) {
      if (row && typeof row === 'object') options.push(new Option(String(row.name ?? ''), String(row.id ?? '')));
    }
    select.replaceChildren(...options);
  } catch (error) {
    text('loginError', error.message);
    select.replaceChildren(new Option('Gammes indisponibles', ''));
  }
}

// Without a message the error line keeps what an earlier step put there.
function showLogin(message) {
  show('shell', false);
  show('login', true);
  if (message !== undefined) text('loginError', message);
  syncLayout();
}

async function signIn(event) {
  event.preventDefault();
  text('loginError', '');
  const connect = $('connect');
  connect.disabled = true;
  try {
    const summary = await busy(
      () =>
        api('login', {
          server_id: $('server').value,
          username: $('username').value,
          password: $('password').value,
        }),
      'Connexion depuis ce PC…',
    );
    $('password').value = '';
    updateSummary(summary);
    enter();
  } catch (error) {
    if (!error || error.name !== 'AbortError') text('loginError', (error && error.message) || GENERIC_FAILURE);
    // A failed sign-in also closes the account that was open: show what is open now.
    try {
      updateSummary(await api('boot'));
    } catch {
      // The error line already tells what went wrong.
    }
  } finally {
    connect.disabled = false;
  }
}

async function chooseAccount(id) {
  hideExpiry();
  try {
    const summary = await busy(() => api('accounts.select', { id }), 'Ouverture du compte…');
    updateSummary(summary);
    closeModal();
    enter();
  } catch (error) {
    forgetPlaying();
    leaveFull();
    await safe(async () => updateSummary(await api('boot')));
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

// ---------------------------------------------------------------- expiry banner

let expiryTimer = 0;

function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

function hideExpiry() {
  clearTimeout(expiryTimer);
  show('expiryNotice', false);
}

function showExpiryIfDue() {
  const account = profile();
  if (!expiryDue(account, nowSeconds())) return;
  text('expiryMessage', expiryText(account));
  show('expiryNotice', true);
  clearTimeout(expiryTimer);
  expiryTimer = setTimeout(hideExpiry, EXPIRY_BANNER_MS);
}

// The full-screen player moves down by the banner's height while it shows.
function publishExpiryHeight() {
  const banner = $('expiryNotice');
  const height = banner.hidden ? 0 : Math.ceil(banner.getBoundingClientRect().height);
  document.documentElement.style.setProperty('--expiry-height', `${height}px`);
}

// ---------------------------------------------------------------- entering and navigation

function enter() {
  if (experience && experience.refresh) Promise.resolve().then(() => experience.refresh()).catch(() => {});
  api('sync').catch(() => {});
  forgetPlaying();
  leaveFull();
  state.guide = new Map();
  show('login', false);
  show('shell', true);
  showExpiryIfDue();
  route('live');
  safe(async () => {
    if (typeof start !== 'function') return;
    const item = await optionalCall('last');
    if (item && state.page === 'live') start(item, false);
  });
  safe(showNotice);
}

// A call to a method that this build may not answer yet: its absence is not the user's concern.
async function optionalCall(method, args) {
  try {
    return await api(method, args);
  } catch (error) {
    if (unknownMethod(error)) return null;
    throw error;
  }
}

async function showNotice() {
  const answer = await optionalCall('notices');
  const message = answer && nextNotice(answer, state.noticeSeen);
  if (message) toast(message);
}

function route(page) {
  state.generation += 1;
  state.page = page;
  state.catalog = null;
  state.selected = null;
  leaveFull();
  $('shell').classList.remove('nav-collapsed');
  show('showMenu', false);
  for (const item of document.querySelectorAll('#nav [data-page]')) {
    item.classList.toggle('active', item.dataset.page === page);
  }
  text('pageTitle', PAGE_NAMES[page] || '');
  text('sectionLabel', page === 'movie' || page === 'series' ? 'À LA DEMANDE' : 'VOTRE ESPACE TV');
  for (const id of ['tvPage', 'vodPage', 'otherPage', 'folders']) show(id, false);
  syncLayout();
  if (CATALOGUE_PAGES.includes(page)) openCatalogue(page);
  else openOtherPage(page);
  syncLayout();
}

function openCatalogue(page) {
  state.kind = page;
  state.folder = 'all';
  $('folderSearch').value = '';
  text('foldersTitle', PAGE_NAMES[page]);
  show('folders', true);
  show(page === 'live' || page === 'replay' ? 'tvPage' : 'vodPage', true);
  if (views.catalogue) safe(() => views.catalogue(page));
}

function openOtherPage(page) {
  clear('otherPage');
  show('otherPage', true);
  const draw = page === 'settings' ? settings : views[page];
  if (draw) safe(draw);
}

// ---------------------------------------------------------------- settings page

function card(title, description) {
  const section = node('section', 'card');
  section.append(node('h3', null, title), node('p', 'muted', description));
  const actions = node('div', 'actions');
  section.append(actions);
  section.actions = actions;
  return section;
}

function check(label, value, change) {
  const line = node('label', 'check');
  const box = node('input');
  box.type = 'checkbox';
  box.checked = Boolean(value);
  box.addEventListener('change', () => safe(() => change(box.checked)));
  line.append(box, node('span', null, label));
  return line;
}

async function settings() {
  const generation = state.generation;
  const values = (await optionalCall('settings')) || {};
  if (generation !== state.generation) return;
  const page = clear('otherPage');
  page.append(node('p', 'page-intro', 'Tous vos réglages, regroupés au même endroit.'));
  const grid = node('div', 'card-grid');
  page.append(grid);

  const account = card('Mon compte', 'Basculez entre les comptes enregistrés sur cet appareil.');
  account.actions.append(button('Gérer mes comptes', accounts, 'gold'), button('Ajouter un compte', addAccount));
  grid.append(account);

  if ('auto_next' in values || 'compatibility' in values) grid.append(playbackCard(values));

  const parentalCard = card(
    'Organisation et contrôle parental',
    'Masquez et classez vos groupes. Protégez les rubriques de votre choix.',
  );
  parentalCard.actions.append(
    button(values.pin ? 'Modifier le contrôle parental' : 'Activer le contrôle parental', () => parental(values), 'gold'),
    button('Verrouiller maintenant', async () => {
      await api('parental.lock');
      toast('Contrôle parental verrouillé.');
    }),
  );
  grid.append(parentalCard);

  const version = (state.summary && state.summary.version) || '';
  grid.append(
    card(
      'Application et connexion',
      `Version Windows ${version} · IPv4 automatique depuis ce PC pour le panel, les catalogues et le lecteur intégré.`,
    ),
  );
  if (experience && experience.settings) experience.settings(grid);
}

function playbackCard(values) {
  const section = card(
    'Lecture',
    'Langue française en priorité pour les films et séries. Sous-titres désactivés jusqu’à votre choix.',
  );
  section.actions.before(
    check('Lancer automatiquement l’épisode suivant', values.auto_next, (on) => api('settings.save', { auto_next: on })),
    check('Mode de compatibilité vidéo', values.compatibility, (on) => api('settings.save', { compatibility: on })),
  );
  section.actions.append(
    button('Effacer les positions de reprise', async () => {
      if (!(await confirm('Effacer les positions de reprise de ce compte ?'))) return;
      await api('settings.clear', { target: 'resumes' });
      toast('Positions de reprise effacées.');
    }),
  );
  return section;
}

function addAccount() {
  hideExpiry();
  fetch('/rpc', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ method: 'player.stop', args: {} }),
  }).catch(() => {});
  forgetPlaying();
  closeModal();
  showLogin('');
  show('backAccount', true);
  fillServers();
  syncLayout();
}

async function accounts() {
  updateSummary(await api('boot'));
  const body = modal('Mes comptes enregistrés');
  for (const account of state.summary.accounts) body.append(accountRow(account));
  const actions = node('div', 'actions');
  actions.append(button('Ajouter un compte', addAccount, 'gold'));
  body.append(actions);
}

function accountRow(account) {
  const row = node('div', 'account-row');
  const about = node('div', 'account-about');
  about.append(
    node('strong', null, account.label),
    node('span', 'muted', `${account.server} · ${account.active ? 'Connecté' : 'Enregistré'}`),
  );
  const actions = node('div', 'actions');
  if (!account.active) actions.append(button('Ouvrir', () => chooseAccount(account.id), 'gold'));
  actions.append(
    button('Renommer', async () => {
      const label = await promptText('Nom du compte', account.label);
      if (!label) return;
      updateSummary(await api('accounts.rename', { id: account.id, label }));
      await accounts();
    }),
    button('Retirer', async () => {
      if (!(await confirm('Retirer ce compte de cet appareil ?'))) return;
      updateSummary(await api('accounts.remove', { id: account.id }));
      forgetPlaying();
      if (!profile()) {
        closeModal();
        showLogin('');
        return;
      }
      await accounts();
    }),
  );
  row.append(about, actions);
  return row;
}

async function parental(values) {
  if (values.pin) {
    try {
      await askPin();
    } catch {
      toast(CANCELLED);
      return;
    }
  }
  const body = modal('Contrôle parental');
  const form = node('form', 'dialog-form');
  const label = node('label', null, 'Nouveau code PIN (4 à 8 chiffres)');
  const field = node('input');
  field.id = 'newPin';
  field.type = 'password';
  field.inputMode = 'numeric';
  field.minLength = 4;
  field.maxLength = 8;
  field.pattern = '[0-9]{4,8}';
  field.required = true;
  field.autocomplete = 'off';
  label.htmlFor = field.id;
  form.append(label, field);
  const protectedSections = values.protected || {};
  const boxes = SECTIONS.map((section) => {
    const line = check(PAGE_NAMES[section], protectedSections[section] === true, () => {});
    line.dataset.section = section;
    form.append(line);
    return line;
  });
  const save = node('button', 'gold', 'Enregistrer le contrôle parental');
  save.type = 'submit';
  const actions = node('div', 'actions');
  actions.append(save);
  if (values.pin) {
    actions.append(
      button('Désactiver le contrôle parental', async () => {
        await api('parental.save', { disable: true });
        closeModal();
        toast('Contrôle parental désactivé.');
      }),
    );
  }
  form.append(actions);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    safe(async () => {
      const chosen = boxes.filter((line) => line.querySelector('input').checked).map((line) => line.dataset.section);
      await api('parental.save', { pin: field.value, protected: chosen });
      closeModal();
      toast('Contrôle parental enregistré.');
    });
  });
  body.append(form);
  field.focus();
}

// ---------------------------------------------------------------- periodic calls

let lastHeartbeatFailure = null;

async function heartbeat() {
  if (!profile() || !$('login').hidden) return;
  try {
    const answer = (await api('heartbeat')) || {};
    lastHeartbeatFailure = null;
    if (answer.summary) updateSummary(answer.summary);
    if (answer.message) toast(answer.message);
  } catch (error) {
    if (unknownMethod(error) || (error && error.name === 'AbortError')) return;
    const message = (error && error.message) || GENERIC_FAILURE;
    if (message !== lastHeartbeatFailure) toast(message);
    lastHeartbeatFailure = message;
  }
}

async function deviceCommands() {
  let answer;
  try {
    answer = await api('device.commands');
  } catch {
    return;
  }
  if (!answer || !(answer.accounts_changed || answer.account_removed) || !answer.summary) return;
  updateSummary(answer.summary);
  if (answer.account_removed && !profile()) {
    hideExpiry();
    forgetPlaying();
    leaveFull();
    closeModal();
    showLogin(REMOVED_REMOTELY);
  }
}

// ---------------------------------------------------------------- start

function installShell() {
  if (typeof installExperienceUI === 'function') {
    experience = installExperienceUI({
      api,
      node,
      button,
      modal,
      closeModal,
      safe,
      toast,
      start: (...args) => (typeof start === 'function' ? start(...args) : undefined),
      episodes: (...args) => (typeof episodes === 'function' ? episodes(...args) : undefined),
      enter,
      updateSummary,
      state,
      full: (...args) => (typeof full === 'function' ? full(...args) : undefined),
    });
  }
  new MutationObserver(() => {
    if (!experience) return;
    if ($('login').hidden) experience.stopLoginQR && experience.stopLoginQR();
    else experience.loginQR && experience.loginQR();
  }).observe($('login'), { attributes: true, attributeFilter: ['hidden'] });

  $('loginForm').addEventListener('submit', signIn);
  $('showPassword').addEventListener('click', togglePassword);
  $('backAccount').addEventListener('click', () => {
    show('login', false);
    show('shell', true);
    syncLayout();
  });
  $('expiryContact').addEventListener('click', () => safe(() => api('contact')));
  $('closeModal').addEventListener('click', closeModal);
  $('modal').addEventListener('close', syncLayout);
  for (const item of document.querySelectorAll('#nav [data-page]')) {
    item.addEventListener('click', () => route(item.dataset.page));
  }
  $('showMenu').addEventListener('click', () => {
    $('shell').classList.remove('nav-collapsed');
    show('showMenu', false);
    syncLayout();
  });
  new ResizeObserver(publishExpiryHeight).observe($('expiryNotice'));
  new MutationObserver(publishExpiryHeight).observe($('expiryNotice'), {
    attributes: true,
    attributeFilter: ['hidden'],
  });
  window.addEventListener('resize', syncLayout);
  setInterval(heartbeat, HEARTBEAT_MS);
  setInterval(deviceCommands, DEVICE_COMMANDS_MS);
}

async function boot() {
  try {
    await openFirstScreen();
  } finally {
    // Whatever failed, the user is never left with an empty window.
    if ($('login').hidden && $('shell').hidden) showLogin();
  }
}

async function openFirstScreen() {
  if (views.guideHeader) views.guideHeader();
  await deviceCommands();
  updateSummary(await api('boot'));
  fillServers();
  if (state.summary.saved_active) {
    try {
      updateSummary(await busy(() => api('restore'), 'Ouverture du dernier compte…'));
      if (profile()) {
        enter();
        return;
      }
    } catch (error) {
      text('loginError', error.message);
    }
  }
  // Showing the screen also starts the QR sign-in, through the observer of its visibility.
  showLogin();
}

if (typeof document !== 'undefined' && document.getElementById('login')) {
  installShell();
  safe(boot);
}

if (typeof module !== 'undefined' && module.exports) {
  module.exports = { clock, hour, date, expiryDue, expiryText, listOf, nextNotice, badgeText, activeAccount, PAGE_NAMES };
}
