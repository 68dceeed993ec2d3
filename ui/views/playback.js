// The hand-over to the player screen: every view starts playback and asks for full screen here.
import { api } from '../core/api.js';
import { node, show, text } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { busy, button } from '../core/feedback.js';
import { clock } from '../core/format.js';
import { state } from '../core/state.js';
import { syncLayout } from '../core/video.js';

const listeners = new Set();

// Views that mark what plays redraw through this.
export function onPlaying(listener) {
  listeners.add(listener);
}

export async function start(item, fullScreen, extra = {}) {
  const answer = await busy(() => api('play', { kind: item.kind, id: item.id, ...extra }), 'Ouverture du contenu…');
  if (answer && answer.resume) {
    askResume(item, fullScreen, extra, answer.resume);
    return;
  }
  const name = (answer && answer.title) || item.name;
  state.playing = { ...item, name, errorShown: false };
  text('previewCaption', name);
  if (fullScreen || state.fullRequestedID === String(item.id)) {
    state.fullRequestedID = '';
    full(true);
  } else {
    state.full = false;
    show('fullPlayer', false);
    syncLayout();
  }
  for (const listener of listeners) listener(state.playing);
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

export function full(on) {
  if (on && !state.playing) return;
  state.full = on;
  show('fullPlayer', on);
  syncLayout();
  setTimeout(syncLayout, 90);
}

export function playingId() {
  return state.playing ? String(state.playing.id) : '';
}
