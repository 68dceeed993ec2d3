// The page shown, the catalogue kind last shown and the page's generation, which a late answer
// compares to learn that the user moved on. Only navigation turns the page.
import { CATALOGUE_PAGES } from './constants.js';

let page = 'live';
let kind = 'live';
let generation = 0;

export function currentPage() {
  return page;
}

export function currentKind() {
  return kind;
}

// Films and series show posters; the other kinds, channel rows.
export function posterKind() {
  return kind === 'movie' || kind === 'series';
}

export function pageGeneration() {
  return generation;
}

export function turnPage(next) {
  generation += 1;
  page = next;
  if (CATALOGUE_PAGES.includes(next)) kind = next;
}
