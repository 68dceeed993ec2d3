// The fixed page names and the messages more than one screen shows.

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
// The local server no longer accepts this page's cookie (a page opened by an earlier start).
export const PAGE_REFUSED = 'Cette page n’est plus reconnue par le lecteur. Fermez-la, puis rouvrez VORNEX TV & ZAVORI.';
export const CANCELLED = 'Action annulée.';
export const GENERIC_FAILURE = 'Une erreur est survenue.';
