// Starting what the user picked, with the resume question, and entering or leaving full screen.
import { api } from '../core/api.js';
import { $, node, show, text } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { busy, button } from '../core/feedback.js';
import { clock } from '../core/format.js';
import { playingItem, setFullScreen, setPlaying } from '../core/playing.js';
import { syncLayout } from '../core/video.js';
import { activity, refreshPlayerChrome } from './chrome.js';
import { rememberPlayer } from './last-state.js';
import { kindLabel } from './status.js';
import { showState } from './texts.js';
import { METHODS } from '../core/methods.js';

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
  setPlaying({ ...item, name, errorShown: false });
  rememberPlayer(null);
  showState({ state: {} });
  showPlaying();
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

// The name of what plays, under the preview and in the overlay's header, and the preview's controls.
export function showPlaying() {
  const playing = playingItem();
  if (!playing) return;
  text('previewCaption', playing.name);
  text('playerTitle', playing.name);
  text('playerKind', kindLabel(playing.kind));
  $('miniControls').classList.remove('idle');
}

export function full(on) {
  if (on && !playingItem()) return;
  setFullScreen(on);
  show('fullPlayer', on);
  refreshPlayerChrome();
  if (on) {
    activity();
    showPlaying();
  }
  syncLayout();
  setTimeout(syncLayout, SETTLE_MS);
}
