// The state every screen shares, the fixed page names and the messages more than one screen shows.
import { activeAccount } from './format.js';

export const PAGE_NAMES = {
  live: 'Chaînes TV',
  replay: 'Replay',
  movie: 'Films',
  series: 'Séries',
  favorites: 'Favoris',
  search: 'Recherche',
  programs: 'Programmes du jour',
  settings: 'Paramètres',
};
export const CATALOGUE_PAGES = ['live', 'replay', 'movie', 'series'];

export const LOCAL_DOWN = 'L’interface locale ne répond plus. Relancez VORNEX.';
export const CANCELLED = 'Action annulée.';
export const GENERIC_FAILURE = 'Une erreur est survenue.';

export const state = {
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
};

// The open account of the last summary, or nothing.
export function profile() {
  return activeAccount(state.summary);
}
