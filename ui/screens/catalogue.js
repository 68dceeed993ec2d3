// The list of the open folder with its filters: a new view for every folder, filter or sort, and
// the actor index controls. The view shown is this screen's alone; others reach it through events.
import { api } from '../core/api.js';
import { $, show, text } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { currentKind, currentPage, posterKind } from '../core/page.js';
import { playingItem, selectedItem } from '../core/playing.js';
import { Catalog } from '../views/catalog-view.js';
import { onFavorite } from '../views/favorite.js';
import { playTrailer, resetHero, selectMedia } from '../views/hero.js';
import { channelRows, posters } from '../views/items.js';
import { onPlaying } from '../player/player.js';
import { expandToFolders, onFold } from '../views/shell.js';
import { onPageChange } from './navigation.js';
import { METHODS } from '../core/methods.js';
import { neighbour } from '../core/keys.js';
import { resetGuideWindow } from '../views/guide-grid.js';
import { focusedByPointer } from '../views/hold.js';

const FILTER_DELAY_MS = 330;
const ACTOR_POLL_MS = 2500;
const FILTER_FIELDS = ['filterTitle', 'filterActor', 'filterYear'];

let filterTimer = 0;
let actorTimer = 0;
let shown = null;

// The view itself, which the browser tests and benchmarks measure.
export function shownCatalog() {
  return shown;
}

function readFilter() {
  if (!posterKind()) return {};
  return {
    query: $('filterTitle').value.trim(),
    actor: $('filterActor').value.trim(),
    year: $('filterYear').value.trim(),
    sort: $('filterSort').value,
  };
}

function destroyCatalog() {
  if (shown) shown.destroy();
  shown = null;
}

// A folder's list from its start: on the poster pages under its title, unfiltered, nothing chosen.
// `focus` puts the focus on its first title once it shows (the folder column folds away).
export function showFolder(folder, title, focus = false) {
  if (posterKind()) {
    text('catalogTitle', title);
    clearFilters();
    resetHero();
  }
  openCatalog(folder, focus);
}

function openCatalog(folder, focus = false) {
  destroyCatalog();
  const vod = posterKind();
  const view = new Catalog({
    type: vod ? 'vod' : 'tv',
    kind: currentKind(),
    folder,
    scroll: $(vod ? 'vodScroll' : 'tvScroll'),
    canvas: $(vod ? 'vodCanvas' : 'tvCanvas'),
    filter: readFilter(),
    items: vod ? posters : channelRows,
    onCount: (line) => text('catalogCount', line),
    onFirstItem: (item) => {
      if (vod) selectMedia(item).catch(() => {});
      if (focus) view.moveTo(0);
    },
  });
  view.onLeaveLeft = expandToFolders;
  // Up from the first row reaches what stands above the list: the filters, the hero, the preview.
  view.onLeaveUp = (from) => {
    const above = neighbour(from, 'ArrowUp', $('main'));
    if (above && !view.canvas.contains(above)) above.focus();
  };
  shown = view;
  text('catalogCount', '');
  view.load();
}

function clearFilters() {
  clearTimeout(filterTimer);
  for (const id of FILTER_FIELDS) $(id).value = '';
  $('filterSort').value = '';
  showActorHint(false);
  text('actorProgress', '');
}

function filterChanged() {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => {
    showActorHint($('filterActor').value.trim() !== '');
    if (shown) openCatalog(shown.folder);
  }, FILTER_DELAY_MS);
}

// The actor index progress shows while the hint does.
function showActorHint(visible) {
  show('actorHint', visible);
  clearInterval(actorTimer);
  actorTimer = 0;
  if (visible) actorTimer = setInterval(() => pollActors().catch(() => {}), ACTOR_POLL_MS);
}

async function pollActors() {
  if ($('actorHint').hidden) return;
  const status = await api(METHODS.actorStatus);
  if (!status || $('actorHint').hidden) return;
  let line = `${status.running ? 'Chargement : ' : 'Chargé : '}${status.done ?? 0} / ${status.total ?? 0}`;
  if (Number(status.errors) > 0) line += ` · ${status.errors} indisponibles`;
  text('actorProgress', line);
}

async function startActors() {
  if (!shown) return;
  await api(METHODS.actorStart, { kind: currentKind(), folder: shown.folder });
  text('actorProgress', 'Chargement des fiches du fournisseur en cours.');
}

export function installCatalogue() {
  for (const id of FILTER_FIELDS) $(id).addEventListener('input', filterChanged);
  $('filterSort').addEventListener('change', filterChanged);
  $('actorLoad').addEventListener('click', () => safe(startActors));
  $('heroTrailer').addEventListener('click', () => safe(playTrailer));
  onPlaying(showPlayingChannel);
  onFavorite((item) => shown?.updateItem(item.id, { favorite: item.favorite }));
  onFold(() => shown?.schedule());
  onPageChange(() => {
    destroyCatalog();
    clearFilters();
    resetGuideWindow();
  });
  // A pointer leaving the channels gives the focus, and with it the programme panel, back to the
  // channel playing.
  $('tvCanvas').addEventListener('pointerleave', () => {
    const active = document.activeElement;
    const playing = playingItem();
    if (!shown || !$('tvCanvas').contains(active) || !focusedByPointer(active) || !playing) return;
    const row = shown.elements.get(shown.indexOf(playing.id));
    if (row) {
      row.focus({ preventScroll: true });
    } else {
      active.blur();
      safe(() => selectMedia(playing));
    }
  });
}

// The playing channel's row is marked, and a channel started from elsewhere than its row (the last
// one when an account opens) becomes the guide's selection too.
function showPlayingChannel(playing) {
  shown?.draw();
  if (playing.kind !== 'live' || currentPage() !== 'live' || String(selectedItem()?.id) === String(playing.id)) return;
  safe(() => selectMedia(playing));
}
