// "Favoris": the favourites of the four sections one after another.
import { api } from '../core/api.js';
import { $, node } from '../core/dom.js';
import { grouped } from '../core/format.js';
import { CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { currentPage, pageGeneration } from '../core/page.js';
import { onFavorite } from '../views/favorite.js';
import { tileSection } from '../views/result-tile.js';
import { METHODS } from '../core/methods.js';

const LIMIT = 160;

export async function favorites() {
  const generation = pageGeneration();
  const page = $('otherPage');
  const box = node('div', 'results');
  page.replaceChildren(node('p', 'page-intro', 'Appui de 2 secondes sur un contenu pour l’ajouter ou le retirer.'), box);
  let shown = 0;
  // A channel with catch-up is a favourite of both channel sections: it shows once, as a channel.
  const channels = new Set();
  for (const kind of CATALOGUE_PAGES) {
    const answer = await api(METHODS.catalog, { kind, folder: 'favorites', offset: 0, limit: LIMIT });
    if (generation !== pageGeneration()) return;
    const listed = Array.isArray(answer && answer.items) ? answer.items : [];
    const items = kind === 'replay' ? listed.filter((item) => !channels.has(String(item.id))) : listed;
    if (kind === 'live') for (const item of listed) channels.add(String(item.id));
    if (items.length === 0) continue;
    shown += 1;
    const count = kind === 'replay' ? items.length : (answer.count ?? items.length);
    box.append(tileSection(`${PAGE_NAMES[kind]} · ${grouped(count)}`, items));
  }
  if (shown === 0) box.append(node('p', 'muted', 'Aucun favori pour le moment.'));
}

// A change made on the page itself reloads it.
onFavorite(() => {
  if (currentPage() === 'favorites') favorites().catch(() => {});
});
