// Changing channel in full screen as with a remote: Page Up and Page Down (and the channel and
// track keys of media keyboards) go to the next and previous channel of the list, digits typed one
// after another go to that channel number. The list is the channel list under the full screen that
// holds the channel playing: "Chaînes TV", "Replay", or a channel section of "Favoris" or
// "Recherche". From a catch-up programme the keys go to the live picture of the other channels.
import { $, show, text } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { currentPage } from '../core/page.js';
import { fullScreen, playingItem } from '../core/playing.js';
import { start } from '../player/player.js';
import { itemsOf } from '../views/result-tile.js';
import { shownCatalog } from './catalogue.js';

const NUMBER_WAIT_MS = 1500;
const MAX_DIGITS = 4;
const STEPS = {
  PageUp: 1,
  ChannelUp: 1,
  MediaTrackNext: 1,
  PageDown: -1,
  ChannelDown: -1,
  MediaTrackPrevious: -1,
};
const CHANNEL_KINDS = ['live', 'replay'];
// A channel started from no list the page shows (a reminder, the day's programmes): where the
// keys can be used instead.
const NO_LIST =
  'Changement de chaîne indisponible : ouvrez la chaîne depuis « Chaînes TV », « Favoris » ou « Recherche ».';

let typed = '';
let numberTimer = 0;
// The list last zapped through, which a channel of two sections (live and catch-up) stays in.
let zapped = null;

// A tile section's list stands for its section; a catalogue view for itself.
const sourceOf = (list) => list.source || list;

// A section of result tiles as a list of its channels.
function sectionList(section) {
  const items = itemsOf(section).filter((item) => CHANNEL_KINDS.includes(item.kind));
  return {
    source: section,
    kind: items[0]?.kind,
    count: items.length,
    indexOf: (id) => items.findIndex((item) => String(item.id) === String(id)),
    itemAt: async (index) => items[index] || null,
  };
}

function shownLists() {
  const page = currentPage();
  if (page === 'live' || page === 'replay') {
    const list = shownCatalog();
    return list && list.type === 'tv' ? [list] : [];
  }
  const other = $('otherPage');
  if (other.hidden) return [];
  return [...other.querySelectorAll('.result-section')].map(sectionList).filter((list) => list.count > 0);
}

// The list the channel playing was chosen from: the one zapped through last, else the one of its
// kind, else any that holds it.
function channelList(playing) {
  const holding = shownLists().filter((list) => list.indexOf(playing.id) >= 0);
  return (
    holding.find((list) => zapped && sourceOf(list) === zapped.source && zapped.id === String(playing.id)) ||
    holding.find((list) => list.kind === playing.kind) ||
    holding[0] ||
    null
  );
}

async function zapTo(list, index) {
  const item = await list.itemAt(index);
  if (!item) {
    toast(`Aucune chaîne n° ${index + 1} dans cette liste.`);
    return;
  }
  if (String(item.id) === String(playingItem()?.id) && playingItem().kind === 'live') return;
  await start({ ...item, kind: 'live' }, true);
  zapped = { source: sourceOf(list), id: String(item.id) };
  // The list follows, so that leaving full screen lands on the new channel.
  list.reveal?.(index);
}

function step(list, delta) {
  const at = list.indexOf(playingItem().id);
  if (at < 0 || list.count === 0) return;
  safe(() => zapTo(list, (at + delta + list.count) % list.count));
}

function endNumber() {
  clearTimeout(numberTimer);
  typed = '';
  show('channelEntry', false);
}

function commitNumber(list) {
  const number = Number(typed);
  endNumber();
  if (number > 0) safe(() => zapTo(list, number - 1));
}

function isChannelKey(event) {
  const digit = /^[0-9]$/.test(event.key) && !(event.target instanceof HTMLInputElement && event.target.type !== 'range');
  return Boolean(STEPS[event.key]) || digit;
}

function onKey(event) {
  if (event.defaultPrevented || !fullScreen() || $('modal').open || event.altKey || event.ctrlKey || event.metaKey) return;
  const playing = playingItem();
  if (!playing || !CHANNEL_KINDS.includes(playing.kind)) return;
  const list = channelList(playing);
  if (!list) {
    if (!isChannelKey(event)) return;
    event.preventDefault();
    event.stopPropagation();
    toast(NO_LIST);
    return;
  }
  const delta = STEPS[event.key];
  if (delta) {
    event.preventDefault();
    event.stopPropagation();
    endNumber();
    step(list, delta);
  } else if (isChannelKey(event)) {
    event.preventDefault();
    event.stopPropagation();
    if (typed.length >= MAX_DIGITS) return;
    typed += event.key;
    text('channelEntry', typed);
    show('channelEntry', true);
    clearTimeout(numberTimer);
    numberTimer = setTimeout(() => commitNumber(list), NUMBER_WAIT_MS);
  } else if (event.key === 'Enter' && typed) {
    event.preventDefault();
    event.stopPropagation();
    commitNumber(list);
  } else if (event.key === 'Escape' && typed) {
    event.preventDefault();
    event.stopPropagation();
    endNumber();
  }
}

export function installZapping() {
  document.addEventListener('keydown', onKey, { capture: true });
}
