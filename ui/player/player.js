// Starting what the user picked, with the resume question, and entering or leaving full screen.
import { api } from '../core/api.js';
import { $, node, show, text } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { busy, button } from '../core/feedback.js';
import { clock } from '../core/format.js';
import { fullScreen, playingItem, setFullScreen, setPlaying } from '../core/playing.js';
import { syncLayout } from '../core/video.js';
import { activity, refreshPlayerChrome } from './chrome.js';
import { rememberPlayer } from './last-state.js';
import { headline, kindLabel } from './status.js';
import { currentProgramme, findProgramme, forgetProgramme } from './programme.js';
import { showState } from './texts.js';
import { METHODS } from '../core/methods.js';
import { reachable } from '../core/keys.js';

// The overlay is laid out a moment after it shows: measured again then.
const SETTLE_MS = 90;
const listeners = new Set();
// A channel asked for in full screen before it plays goes full screen when it starts.
let fullWantedId = '';

// Views that mark what plays redraw through this.
export function onPlaying(listener) {
  listeners.add(listener);
}

export function fullWhenPlaying(id) {
  fullWantedId = String(id);
}

export function playingId() {
  const playing = playingItem();
  return playing ? String(playing.id) : '';
}

// `extra` adds the arguments of `play`: `event` for a replay, `series_id` for an episode, `resume`.
export async function start(item, fullScreen, extra = {}) {
  const answer = await busy(() => api(METHODS.play, { kind: item.kind, id: item.id, ...extra }), 'Ouverture du contenu…');
  if (answer && answer.resume) {
    askResume(item, fullScreen, extra, answer.resume);
    return;
  }
  const name = (answer && answer.title) || item.name;
  // A catch-up opened at a moment: the core gives the moment back, and the page counts from there.
  const at = Number(answer && answer.at);
  const programme = item.programme && Number.isFinite(at) ? { ...item.programme, offset: at * 1000, seekable: true } : item.programme;
  setPlaying({ ...item, name, programme, errorShown: false });
  rememberPlayer(null);
  forgetProgramme();
  showState({ state: {} });
  showPlaying();
  findProgramme(playingItem()).then(showPlaying, () => {});
  if (fullScreen || fullWantedId === String(item.id)) {
    fullWantedId = '';
    full(true);
  } else {
    setFullScreen(false);
    show('fullPlayer', false);
    syncLayout();
  }
  for (const listener of listeners) listener(playingItem());
}

// A programme of a channel's catch-up, in full screen; the page keeps the guide's entry, which
// gives the player its title, times and length.
// `at` (ms from the programme's start) opens it later than its start.
export function startCatchUp(channel, entry, at = 0) {
  const programme = { id: entry.id, title: entry.title, start: entry.start, end: entry.end, channel: entry.channel || channel.name, offset: 0 };
  const moment = Math.floor(at / 1000);
  return start({ ...channel, programme }, true, moment > 0 ? { event: entry.id, at: moment } : { event: entry.id });
}

// A trailer the core plays itself, in full screen.
export function showTrailer(item) {
  setPlaying({ id: item.id, kind: 'trailer', name: 'Bande-annonce', errorShown: false });
  full(true);
}

function askResume(item, fullScreen, extra, resume) {
  const body = modal('Reprendre la lecture ?');
  body.append(node('p', null, item.name), node('p', 'muted', `Reprendre à ${clock(resume.position)}`));
  const again = (choice) => {
    closeModal();
    return start(item, fullScreen, { ...extra, resume: choice });
  };
  const actions = node('div', 'actions');
  actions.append(button('Reprendre', () => again('yes'), 'gold'), button('Depuis le début', () => again('no')));
  body.append(actions);
}

// The name of what plays, under the preview and in the overlay's header with its programme or
// episode line, and the preview's controls.
export function showPlaying() {
  const playing = playingItem();
  if (!playing) return;
  const { title, when } = headline(playing, playing.programme || currentProgramme());
  text('previewCaption', title);
  text('playerTitle', title);
  text('playerWhen', when);
  text('playerKind', kindLabel(playing.kind));
  $('miniControls').classList.remove('idle');
}

// The control that had the focus before full screen, to come back to.
let focusBeforeFull = null;

export function full(on) {
  if (on && !playingItem()) return;
  const was = fullScreen();
  setFullScreen(on);
  show('fullPlayer', on);
  refreshPlayerChrome();
  if (on) {
    activity();
    showPlaying();
    if (!was) focusBeforeFull = document.activeElement;
    $('pauseFull').focus();
  } else if (was) {
    focusAfterFull();
  }
  syncLayout();
  setTimeout(syncLayout, SETTLE_MS);
}

// Back from full screen, the focus is on the row of the channel playing, else where it was, else on
// the menu.
function focusAfterFull() {
  const back = focusBeforeFull;
  focusBeforeFull = null;
  const row = document.querySelector('#tvCanvas .channel-row.playing');
  const target = [row, back, document.querySelector('#nav button.active')].find(reachable);
  if (target) target.focus();
}
