// Entering an account and moving between pages: the navigation column, the page areas and the
// first notice of the panel. The screens table comes from main.js, and screens that keep something
// for the page shown subscribe to its change, so that navigation imports none of them.
import { api, optionalCall } from '../core/api.js';
import { $, clear, text, show } from '../core/dom.js';
import { nextNotice } from '../core/format.js';
import { safe, toast } from '../core/feedback.js';
import { arrowColumn, reachable } from '../core/keys.js';
import { CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { currentPage, turnPage } from '../core/page.js';
import { selectItem } from '../core/playing.js';
import { forgetPlaying, leaveFull, syncLayout } from '../core/video.js';
import { start } from '../player/player.js';
import { dropStaleGuides, forgetGuides } from '../views/guide-queue.js';
import { expand } from '../views/shell.js';
import { METHODS } from '../core/methods.js';
import { showShellFace } from '../core/face.js';
import { synchroniseQuietly } from '../core/sync.js';

let screens = {};
const enterListeners = new Set();
const pageListeners = new Set();
const noticeSeen = new Set();

// Called when an account opens, as its shell shows.
export function onEnter(listener) {
  enterListeners.add(listener);
}

// Called with the new page before it draws.
export function onPageChange(listener) {
  pageListeners.add(listener);
}

export function enter() {
  synchroniseQuietly();
  forgetPlaying();
  leaveFull();
  forgetGuides();
  showShellFace();
  for (const listener of enterListeners) listener();
  route('live');
  safe(resumeLastChannel);
  safe(showNotice);
}

// The channel watched last comes back in the preview, unless the user already left "Chaînes TV".
async function resumeLastChannel() {
  const item = await api(METHODS.last);
  if (item && currentPage() === 'live') await start(item, false);
}

async function showNotice() {
  const answer = await optionalCall(METHODS.notices);
  const message = answer && nextNotice(answer, noticeSeen);
  if (message) toast(message);
}

export function route(page) {
  turnPage(page);
  for (const listener of pageListeners) listener(page);
  dropStaleGuides();
  selectItem(null);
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
  keepFocus();
}

// A page change that hid the control with the focus leaves it on the page's menu entry.
function keepFocus() {
  const active = document.activeElement;
  const lost = !active || active === document.body || !reachable(active);
  if (lost) $('nav').querySelector('button.active')?.focus();
}

// Draws the page again after a change made from one of its dialogs, if it is still the one shown.
export async function redraw(page) {
  const screen = screens[page];
  if (screen && currentPage() === page) await screen(page);
}

function showCatalogueAreas(page) {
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
