// A found or favourite item on the favourites, search and day pages.
import { image, node } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { PAGE_NAMES } from '../core/constants.js';
import { favorite } from './favorite.js';
import { bindItem } from './hold.js';
import { openItem } from './items.js';
import { replay } from './pickers.js';
import { start } from '../player/player.js';

export function resultTile(item) {
  const channel = item.kind === 'live' || item.kind === 'replay';
  const tile = node('button', channel ? 'result-tile channel' : 'result-tile');
  tile.type = 'button';
  const kindLine = item.year ? `${PAGE_NAMES[item.kind] || ''} · ${item.year}` : PAGE_NAMES[item.kind] || '';
  const name = node('strong', null, item.name);
  tile.append(image(item.image, ''), name, node('span', 'muted', kindLine));
  const mark = () => {
    const label = item.favorite ? `${item.name} · Favori` : item.name;
    tile.title = label;
    tile.setAttribute('aria-label', label);
    tile.classList.toggle('favorite', Boolean(item.favorite));
  };
  mark();
  tile.addEventListener('click', () => safe(() => activate(item)));
  bindItem(tile, {
    toggle: () =>
      safe(async () => {
        await favorite(item);
        mark();
      }),
  });
  return tile;
}

function activate(item) {
  if (item.kind === 'movie' || item.kind === 'series') return openItem(item);
  if (item.kind === 'replay') return replay(item);
  return start(item, true);
}

// The items of each section shown, which the channel keys of full screen go through.
const sectionItems = new WeakMap();

export function itemsOf(section) {
  return sectionItems.get(section) || [];
}

// A section of tiles headed by its title and count.
export function tileSection(title, items) {
  const section = node('section', 'result-section');
  sectionItems.set(section, items);
  const grid = node('div', 'result-grid');
  grid.append(...items.map(resultTile));
  section.append(node('h2', null, title), grid);
  return section;
}
