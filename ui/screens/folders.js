// The folder column of the catalogue pages: the fixed entries, then the provider's folders in the
// user's order without the hidden ones, narrowed by the search field as the user types.
// Publishes VORNEXRules (the same file also loads as a plain script).
import '../catalog-rules.js';
import { api } from '../core/api.js';
import { $, clear, text } from '../core/dom.js';
import { busy, button, safe } from '../core/feedback.js';
import { PAGE_NAMES, state } from '../core/state.js';
import { organize } from './organize.js';

const ALL_ENTRIES = {
  live: 'Toutes les chaînes',
  replay: 'Toutes les chaînes',
  movie: 'Tous les films',
  series: 'Toutes les séries',
};

// Entering a catalogue page: its folders, then the folder `all`.
export async function openCatalogue() {
  await busy(() => loadFolders(false));
  folder('all');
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
  const { normalized } = globalThis.VORNEXRules;
  const wanted = normalized($('folderSearch').value.trim());
  const list = clear('folderList');
  for (const [id, name] of entries()) {
    if (wanted && !normalized(name).includes(wanted)) continue;
    const entry = button(name, () => folder(id), id === state.folder ? 'active' : '');
    entry.title = name;
    entry.dataset.folder = id;
    list.append(entry);
  }
}

export function folder(id) {
  state.folder = id;
  state.selected = null;
  renderFolders();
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
}
