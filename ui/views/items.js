// The elements of the virtual list: channel rows with their guide track, and posters.
import { image, node } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { currentPage } from '../core/page.js';
import { selectItem, selectedItem } from '../core/playing.js';
import { favorite } from './favorite.js';
import { drawGuide, focusGuide, guideFailed, landOnGuide } from './guide-grid.js';
import { guide } from './guide-queue.js';
import { bindItem } from './hold.js';
import { selectMedia } from './hero.js';
import { openDetails } from './handover.js';
import { full, fullWhenPlaying, playingId, start } from '../player/player.js';
import { replay } from './pickers.js';
import { collapse } from './shell.js';

const DOUBLE_CLICK_MS = 550;

function holdAndHover(element, item) {
  bindItem(element, {
    toggle: () => safe(() => favorite(item)),
    hover: () => safe(() => selectMedia(item)),
  });
}

export const channelRows = {
  make(item, index) {
    const row = node('div', 'channel-row');
    row.tabIndex = 0;
    row.setAttribute('role', 'button');
    const head = node('div', 'channel-head');
    head.append(
      node('span', 'channel-number', index + 1),
      image(item.image, ''),
      node('span', 'channel-name'),
      node('span', 'channel-star', '★'),
    );
    const track = node('div', 'guide-track');
    track.append(node('p', 'guide-empty', 'Guide en chargement…'));
    row.append(head, track);
    row.addEventListener('click', () => safe(() => activateChannel(item)));
    row.addEventListener('dblclick', () => {
      if (item.kind === 'live' && playingId() === String(item.id)) full(true);
    });
    // Right goes along the row's programmes; Enter on the channel playing fills the screen.
    row.addEventListener('keydown', (event) => {
      if (event.target !== row || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowRight' && focusGuide(track)) {
        event.preventDefault();
        event.stopPropagation();
      } else if (event.key === 'Enter' && currentPage() === 'live' && playingId() === String(item.id)) {
        event.preventDefault();
        event.stopPropagation();
        full(true);
      }
    });
    row.addEventListener('focus', () => landOnGuide(track));
    holdAndHover(row, item);
    guide(item.id).then(
      (entries) => row.isConnected && drawGuide(track, entries, item),
      () => row.isConnected && guideFailed(track),
    );
    return row;
  },
  // Runs on every frame of a scroll for every row drawn: only what changed is written.
  update(row, item, focused) {
    const label = item.favorite ? `${item.name} · Favori` : item.name;
    if (row.getAttribute('aria-label') !== label) {
      // The star has its own place: a long name is cut before it, never it.
      row.querySelector('.channel-name').textContent = item.name;
      row.querySelector('.channel-star').hidden = !item.favorite;
      row.title = item.name;
      row.setAttribute('aria-label', label);
    }
    row.classList.toggle('playing', playingId() === String(item.id));
    row.classList.toggle('navigation-focus', focused);
  },
};

let lastChannelClick = null;

// A second click on the same channel within 550 ms asks for full screen.
export async function activateChannel(item) {
  selectItem(item);
  if (currentPage() === 'replay') {
    await replay(item);
    return;
  }
  const now = Date.now();
  const last = lastChannelClick;
  lastChannelClick = { id: String(item.id), time: now };
  if (last && last.id === String(item.id) && now - last.time <= DOUBLE_CLICK_MS) {
    if (playingId() === String(item.id)) full(true);
    else fullWhenPlaying(item.id);
    return;
  }
  if (playingId() !== String(item.id)) await start(item, false);
  await selectMedia(item);
}

export const posters = {
  make(item) {
    const poster = node('button', 'poster');
    poster.type = 'button';
    const badges = node('span', 'badges');
    // The title stands in for artwork that is missing, fails or is still on its way.
    const art = node('span', 'poster-art');
    art.append(node('span', 'poster-placeholder', item.name), image(item.image, ''));
    poster.append(art, node('span', 'poster-name', item.name), badges);
    poster.addEventListener('click', () => safe(() => openItem(item)));
    holdAndHover(poster, item);
    return poster;
  },
  // Runs on every frame of a scroll for every poster drawn: only what changed is written.
  update(poster, item, focused) {
    const label = item.favorite ? `${item.name} · Favori` : item.name;
    if (poster.getAttribute('aria-label') !== label) {
      poster.title = label;
      poster.setAttribute('aria-label', label);
      const badges = [];
      if (item.rating) badges.push(node('span', 'badge rating', item.rating));
      if (item.favorite) badges.push(node('span', 'badge favorite', '★'));
      poster.querySelector('.badges').replaceChildren(...badges);
    }
    const selected = selectedItem();
    poster.classList.toggle('selected', Boolean(selected) && String(selected.id) === String(item.id));
    poster.classList.toggle('navigation-focus', focused);
  },
};

// Movies and series open their details dialog, which plays them or lists the episodes.
export async function openItem(item) {
  collapse();
  return openDetails()(item);
}
