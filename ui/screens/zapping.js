// Changing channel in full screen as with a remote: Page Up and Page Down (and the channel and
// track keys of media keyboards) go to the next and previous channel of the list, digits typed one
// after another go to that channel number.
import { $, show, text } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { currentPage } from '../core/page.js';
import { fullScreen, playingItem } from '../core/playing.js';
import { start } from '../player/player.js';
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

let typed = '';
let numberTimer = 0;

// The channel list the full screen was entered from, while one of its channels plays.
function channelList() {
  const list = shownCatalog();
  const playing = playingItem();
  if (!list || list.type !== 'tv' || currentPage() !== 'live' || !playing || playing.kind !== 'live') return null;
  return list;
}

async function zapTo(list, index) {
  const item = await list.itemAt(index);
  if (!item) {
    toast(`Aucune chaîne n° ${index + 1} dans cette liste.`);
    return;
  }
  if (String(item.id) === String(playingItem()?.id)) return;
  await start(item, true);
  // The list follows, so that leaving full screen lands on the new channel.
  list.reveal(index);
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

function onKey(event) {
  if (event.defaultPrevented || !fullScreen() || $('modal').open || event.altKey || event.ctrlKey || event.metaKey) return;
  const list = channelList();
  if (!list) return;
  const delta = STEPS[event.key];
  if (delta) {
    event.preventDefault();
    event.stopPropagation();
    endNumber();
    step(list, delta);
  } else if (/^[0-9]$/.test(event.key) && !(event.target instanceof HTMLInputElement && event.target.type !== 'range')) {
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
