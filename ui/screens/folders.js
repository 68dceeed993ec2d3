// The folder column of the catalogue pages: the fixed entries, then the provider's folders in the
// user's order without the hidden ones, narrowed by the search field as the user types, and
// "Actualiser".
import { normalized } from '../catalog-rules.js';
import { api } from '../core/api.js';
import { $, clear, node, text } from '../core/dom.js';
import { busy, button, safe, toast } from '../core/feedback.js';
import { CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { currentKind, currentPage, pageGeneration, posterKind } from '../core/page.js';
import { selectItem } from '../core/playing.js';
import { forgetGuides } from '../views/guide-queue.js';
import { collapse } from '../views/shell.js';
import { showFolder } from './catalogue.js';
import { onPageChange, route } from './navigation.js';
import { organize } from './organize.js';
import { METHODS } from '../core/methods.js';

const ALL_ENTRIES = {
  live: 'Toutes les chaînes',
  replay: 'Toutes les chaînes',
  movie: 'Tous les films',
  series: 'Toutes les séries',
};

// The provider's folders of the page's kind, and the one open.
let rows = [];
let open = 'all';

// Entering a catalogue page: its folders, then the folder `all`.
export async function openCatalogue() {
  const generation = pageGeneration();
  await busy(() => loadFolders(false));
  if (generation === pageGeneration()) folder('all');
}

async function loadFolders(force) {
  const generation = pageGeneration();
  const answer = await api(METHODS.folders, { kind: currentKind(), refresh: force });
  if (generation !== pageGeneration()) return;
  rows = Array.isArray(answer) ? answer : [];
  text('foldersTitle', PAGE_NAMES[currentKind()]);
  renderFolders();
}

function entries() {
  const list = [['favorites', 'Favoris']];
  if (posterKind()) list.push(['history', 'Historique']);
  list.push(['all', ALL_ENTRIES[currentKind()]]);
  for (const row of rows) {
    if (row && !row.hidden) list.push([String(row.id ?? ''), String(row.name ?? '')]);
  }
  return list;
}

function renderFolders() {
  const wanted = normalized($('folderSearch').value.trim());
  const list = clear('folderList');
  for (const [id, name] of entries()) {
    if (wanted && !normalized(name).includes(wanted)) continue;
    const entry = button(name, () => folder(id, true), id === open ? 'active' : '');
    entry.title = name;
    entry.dataset.folder = id;
    list.append(entry);
  }
  if (wanted && list.childElementCount === 0) {
    list.append(node('p', 'folder-none', `Aucun groupe ne correspond à «\u00a0${$('folderSearch').value.trim()}\u00a0».`));
  }
}

const FIXED_TITLES = { favorites: 'Favoris', history: 'Historique' };

function folderTitle(id) {
  if (id === 'all') return ALL_ENTRIES[currentKind()];
  if (FIXED_TITLES[id]) return FIXED_TITLES[id];
  const found = rows.find((row) => row && String(row.id) === id);
  return found ? String(found.name ?? '') : '';
}

// Opens a folder in a new list; `hideAfter` folds the shell away for the posters.
function folder(id, hideAfter = false) {
  open = id;
  selectItem(null);
  renderFolders();
  const folds = hideAfter && posterKind();
  showFolder(id, folderTitle(id), folds);
  if (folds) collapse();
}

// A catalogue page starts on `all`, with the column empty until its folders come.
function resetForPage(page) {
  if (!CATALOGUE_PAGES.includes(page)) return;
  rows = [];
  open = 'all';
  clear('folderList');
  $('folderSearch').value = '';
  text('foldersTitle', PAGE_NAMES[page]);
}

// On a catalogue page the provider's lists are read again; elsewhere the page is entered again.
async function refresh() {
  await busy(async () => {
    if (CATALOGUE_PAGES.includes(currentPage())) {
      forgetGuides();
      await api(METHODS.settingsClear, { target: 'catalog' });
      await loadFolders(true);
      folder(open);
    } else {
      route(currentPage());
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
  $('organize').addEventListener('click', () => safe(() => organize(currentKind())));
  $('refresh').addEventListener('click', () => safe(refresh));
  onPageChange(resetForPage);
}
