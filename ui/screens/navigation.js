// Entering an account and moving between pages: the navigation column, the page areas and the
// first notice of the panel. The screens table comes from main.js, so that screens may call back
// into navigation without importing one another.
import { api, optionalCall } from '../core/api.js';
import { $, clear, text, show } from '../core/dom.js';
import { nextNotice } from '../core/format.js';
import { safe, toast } from '../core/feedback.js';
import { arrowColumn } from '../core/keys.js';
import { CATALOGUE_PAGES, PAGE_NAMES, state } from '../core/state.js';
import { forgetPlaying, leaveFull, syncLayout } from '../core/video.js';
import { start } from '../player/player.js';
import { dropStaleGuides, forgetGuides } from '../views/guide-queue.js';
import { expand } from '../views/shell.js';
import { clearFilters, destroyCatalog } from './catalogue.js';
import { showExpiryIfDue } from './expiry.js';
import { refresh } from './experience.js';

let screens = {};
const noticeSeen = new Set();

export function enter() {
  api('sync').catch(() => {});
  refresh();
  forgetPlaying();
  leaveFull();
  forgetGuides();
  show('login', false);
  show('shell', true);
  showExpiryIfDue();
  route('live');
  safe(resumeLastChannel);
  safe(showNotice);
}

// The channel watched last comes back in the preview, unless the user already left "Chaînes TV".
async function resumeLastChannel() {
  const item = await api('last');
  if (item && state.page === 'live') await start(item, false);
}

async function showNotice() {
  const answer = await optionalCall('notices');
  const message = answer && nextNotice(answer, noticeSeen);
  if (message) toast(message);
}

export function route(page) {
  state.generation += 1;
  state.page = page;
  destroyCatalog();
  clearFilters();
  dropStaleGuides();
  state.selected = null;
  leaveFull();
  expand();
  for (const item of document.querySelectorAll('#nav [data-page]')) {
    item.classList.toggle('active', item.dataset.page === page);
  }
  text('pageTitle', PAGE_NAMES[page] || '');
  text('sectionLabel', page === 'movie' || page === 'series' ? 'À LA DEMANDE' : 'VOTRE ESPACE TV');
  for (const id of ['tvPage', 'vodPage', 'otherPage', 'folders']) show(id, false);
  syncLayout();
  if (CATALOGUE_PAGES.includes(page)) showCatalogueAreas(page);
  else show(clear('otherPage'), true);
  const screen = screens[page];
  if (screen) safe(() => screen(page));
  syncLayout();
}

// Draws the page again after a change made from one of its dialogs, if it is still the one shown.
export async function redraw(page) {
  const screen = screens[page];
  if (screen && state.page === page) await screen(page);
}

function showCatalogueAreas(page) {
  state.kind = page;
  state.folder = 'all';
  state.folders = [];
  clear('folderList');
  $('folderSearch').value = '';
  text('foldersTitle', PAGE_NAMES[page]);
  show('folders', true);
  show(page === 'live' || page === 'replay' ? 'tvPage' : 'vodPage', true);
}

export function installNavigation(table) {
  screens = table;
  arrowColumn($('nav'));
  arrowColumn($('folderList'));
  for (const item of document.querySelectorAll('#nav [data-page]')) {
    item.addEventListener('click', () => route(item.dataset.page));
  }
}
