// What the player screen shows for one answer of `player.state`, and where the jump buttons go.
// Pure: the page copies these values into its elements.
import { clock } from '../core/format.js';

const KIND_LABELS = { live: 'Chaînes TV', replay: 'Replay', movie: 'Films', series: 'Séries' };
const JUMP_MS = 30000;
const LIVE_MARGIN_MS = 2000;

// A trailer, or anything else without a page of its own, reads "LECTURE".
export function kindLabel(kind) {
  return KIND_LABELS[kind] || 'LECTURE';
}

export function statusText(state) {
  if (state.error) return 'Lecture indisponible';
  if (state.paused) return 'En pause';
  if (state.playing) return 'En cours';
  return 'Chargement…';
}

function millis(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

// `answer` is the whole answer of `player.state`; without a playback it holds only `state`.
export function playerView(answer) {
  const state = (answer && answer.state) || {};
  const time = millis(state.time);
  const length = millis(state.length);
  const countdown = Number(answer && answer.countdown);
  return {
    status: statusText(state),
    pauseLabel: state.paused ? 'Lecture' : 'Pause',
    position: clock(time),
    length: clock(length),
    miniTime: length > 0 ? `${clock(time)} / ${clock(length)}` : 'Direct',
    seekDisabled: !state.seekable || length <= 0,
    seekMax: Math.max(1, length),
    seekValue: Math.max(0, time),
    next: Boolean(answer && answer.next),
    // Only a channel running through the timeshift buffer has a live edge to return to.
    returnLive: Boolean(answer && answer.kind === 'live' && state.seekable),
    countdown: Number.isFinite(countdown) && countdown >= 0 ? `Épisode suivant dans ${countdown} s` : '',
  };
}

// The position a jump button asks for, from the last state received; nothing for other actions.
export function seekTarget(action, last) {
  const time = millis(last && last.time);
  const length = millis(last && last.length);
  if (action === 'back') return Math.max(0, time - JUMP_MS);
  if (action === 'forward') return time + JUMP_MS;
  if (action === 'returnlive') return Math.max(0, length - LIVE_MARGIN_MS);
  return null;
}
