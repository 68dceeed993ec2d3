// The folder column of the catalogue pages: the fixed entries, then the provider's folders in the
// user's order without the hidden ones, narrowed by the search field as the user types, and
// "Actualiser".
import { normalized } from '../catalog-rules.js';
import { api } from '../core/api.js';
import { $, clear, text } from '../core/dom.js';
import { busy, button, safe, toast } from '../core/feedback.js';
import { CATALOGUE_PAGES, PAGE_NAMES, state } from '../core/state.js';
import { forgetGuides } from '../views/guide-queue.js';
import { resetHero } from '../views/hero.js';
import { collapse } from '../views/shell.js';
import { clearFilters, installCatalogue, openCatalog } from './catalogue.js';
import { route } from './navigation.js';
import { organize } from './organize.js';

const ALL_ENTRIES = {
  live: 'Toutes les chaînes',
  replay: 'Toutes les chaînes',
  movie: 'Tous les films',
  series: 'Toutes les séries',
};

// Entering a catalogue page: its folders, then the folder `all`.
export async function openCatalogue() {
  const generation = state.generation;
  await busy(() => loadFolders(false));
  if (generation === state.generation) folder('all');
}

export async function loadFolders(force) {
  const generation = state.generation;
  const answer = await api('folders', { kind: state.kind, refresh: force });
  if (generation !== state.generation) return;
  state.folders = Array.isArray(answer) ? answer : [];
  text('foldersTitle', PAGE_NAMES[state.kind]);
  renderFolders();
}

function entries() {
  const list = [['favorites', 'Favoris']];
  if (state.kind === 'movie' || state.kind === 'series') list.push(['history', 'Historique']);
  list.push(['all', ALL_ENTRIES[state.kind]]);
  for (const row of state.folders) {
    if (row && !row.hidden) list.push([String(row.id ?? ''), String(row.name ?? '')]);
  }
  return list;
}

export function renderFolders() {
  const wanted = normalized($('folderSearch').value.trim());
  const list = clear('folderList');
  for (const [id, name] of entries()) {
    if (wanted && !normalized(name).includes(wanted)) continue;
    const entry = button(name, () => folder(id, true), id === state.folder ? 'active' : '');
    entry.title = name;
    entry.dataset.folder = id;
    list.append(entry);
  }
}

const FIXED_TITLES = { favorites: 'Favoris', history: 'Historique' };

function folderTitle(id) {
  if (id === 'all') return ALL_ENTRIES[state.kind];
  if (FIXED_TITLES[id]) return FIXED_TITLES[id];
  const found = state.folders.find((row) => row && String(row.id) === id);
  return found ? String(found.name ?? '') : '';
}

// Opens a folder in a new list; `hideAfter` folds the shell away for the posters.
export function folder(id, hideAfter = false) {
  state.folder = id;
  state.selected = null;
  renderFolders();
  const vod = state.kind === 'movie' || state.kind === 'series';
  if (vod) {
    text('catalogTitle', folderTitle(id));
    clearFilters();
    resetHero();
  }
  openCatalog();
  if (vod && hideAfter) collapse();
}

// On a catalogue page the provider's lists are read again; elsewhere the page is entered again.
async function refresh() {
  await busy(async () => {
    if (CATALOGUE_PAGES.includes(state.page)) {
      forgetGuides();
      await api('settings.clear', { target: 'catalog' });
      await loadFolders(true);
      folder(state.folder);
    } else {
      route(state.page);
    }
  }, 'Actualisation…');
  toast('Contenus actualisés.');
}

export function installFolders() {
  $('folderSearch').addEventListener('input', renderFolders);
  // From the search field, Down goes on to the folders it left.
  $('folderSearch').addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown') return;
    const first = $('folderList').querySelector('button');
    if (!first) return;
    event.preventDefault();
    first.focus();
  });
  $('organize').addEventListener('click', () => safe(() => organize(state.kind)));
  $('refresh').addEventListener('click', () => safe(refresh));
  installCatalogue();
}
