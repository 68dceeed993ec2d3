// The player's commands, from the overlay's and the preview's buttons and from the keyboard.
import { api } from '../core/api.js';
import { safe } from '../core/feedback.js';
import { lastPlayer } from './last-state.js';
import { pollPlayer } from './poll.js';
import { seekTarget } from './status.js';
import { openTracks } from './tracks.js';
import { METHODS } from '../core/methods.js';
import { reopenable, reopenAt } from './catch-up.js';

const COMMANDS = {
  pause: () => api(METHODS.playerPause),
  back: () => seekTo('back'),
  forward: () => seekTo('forward'),
  returnlive: () => seekTo('returnlive'),
  next: () => api(METHODS.playerNext),
  tracks: () => openTracks(),
};

// Commands whose dialogs belong to a screen; it adds them as it installs.
export function addCommand(action, command) {
  COMMANDS[action] = command;
}

// A catch-up programme jumps from the position the screen shows, by opening it again there.
function seekTo(action) {
  const playing = reopenable();
  if (playing) return reopenAt(seekTarget(action, catchUpPosition(playing)), action === 'forward');
  return api(METHODS.playerSeek, { time: seekTarget(action, lastPlayer()) });
}

function catchUpPosition({ programme }) {
  return { time: programme.offset + Number(lastPlayer()?.time || 0), length: (programme.end - programme.start) * 1000 };
}

// The error reaches the caller; the state is asked again whatever the outcome.
export async function control(action) {
  const command = COMMANDS[action];
  if (!command) return;
  try {
    await command();
  } finally {
    pollPlayer();
  }
}

export function installControls() {
  for (const element of document.querySelectorAll('[data-control]')) {
    element.addEventListener('click', () => safe(() => control(element.dataset.control)));
  }
}
