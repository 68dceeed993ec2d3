// The list of the open folder with its filters: a new view for every folder, filter or sort, the
// actor index controls and "Actualiser".
import { api } from '../core/api.js';
import { $, show, text } from '../core/dom.js';
import { busy, safe, toast } from '../core/feedback.js';
import { CATALOGUE_PAGES, state } from '../core/state.js';
import { Catalog } from '../views/catalog-view.js';
import { playTrailer, selectMedia } from '../views/hero.js';
import { channelRows, posters } from '../views/items.js';
import { onPlaying } from '../player/player.js';
import { expandToFolders } from '../views/shell.js';

const FILTER_DELAY_MS = 330;
const ACTOR_POLL_MS = 2500;
const FILTER_FIELDS = ['filterTitle', 'filterActor', 'filterYear'];

let filterTimer = 0;
let actorTimer = 0;

function posterPage() {
  return state.kind === 'movie' || state.kind === 'series';
}

function readFilter() {
  if (!posterPage()) return {};
  return {
    query: $('filterTitle').value.trim(),
    actor: $('filterActor').value.trim(),
    year: $('filterYear').value.trim(),
    sort: $('filterSort').value,
  };
}

export function destroyCatalog() {
  if (state.catalog) state.catalog.destroy();
  state.catalog = null;
}

export function openCatalog() {
  destroyCatalog();
  const vod = posterPage();
  const view = new Catalog({
    type: vod ? 'vod' : 'tv',
    kind: state.kind,
    folder: state.folder,
    scroll: $(vod ? 'vodScroll' : 'tvScroll'),
    canvas: $(vod ? 'vodCanvas' : 'tvCanvas'),
    filter: readFilter(),
    items: vod ? posters : channelRows,
    onCount: (line) => text('catalogCount', line),
    onFirstItem: vod ? (item) => selectMedia(item).catch(() => {}) : null,
  });
  view.onLeaveLeft = expandToFolders;
  state.catalog = view;
  text('catalogCount', '');
  view.load();
}

export function clearFilters() {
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
    openCatalog();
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
  const status = await api('actor.status');
  if (!status || $('actorHint').hidden) return;
  let line = `${status.running ? 'Chargement : ' : 'Chargé : '}${status.done ?? 0} / ${status.total ?? 0}`;
  if (Number(status.errors) > 0) line += ` · ${status.errors} indisponibles`;
  text('actorProgress', line);
}

async function startActors() {
  await api('actor.start', { kind: state.kind, folder: state.folder });
  text('actorProgress', 'Chargement des fiches du fournisseur en cours.');
}

// "Actualiser": on a catalogue page the provider's lists are read again; elsewhere the page is
// entered again.
export async function refresh(reenter, reloadFolders, reopenFolder) {
  await busy(async () => {
    if (CATALOGUE_PAGES.includes(state.page)) {
      state.guide = new Map();
      await api('settings.clear', { target: 'catalog' });
      await reloadFolders(true);
      reopenFolder();
    } else {
      reenter(state.page);
    }
  }, 'Actualisation…');
  toast('Contenus actualisés.');
}

export function installCatalogue(run) {
  for (const id of FILTER_FIELDS) $(id).addEventListener('input', filterChanged);
  $('filterSort').addEventListener('change', filterChanged);
  $('actorLoad').addEventListener('click', () => run(startActors));
  $('heroTrailer').addEventListener('click', () => run(playTrailer));
  onPlaying(showPlayingChannel);
}

// The playing channel's row is marked, and a channel started from elsewhere than its row (the last
// one when an account opens) becomes the guide's selection too.
function showPlayingChannel(playing) {
  state.catalog?.draw();
  if (playing.kind !== 'live' || state.page !== 'live' || String(state.selected?.id) === String(playing.id)) return;
  safe(() => selectMedia(playing));
}
