// Moving inside a catch-up programme: its stream cannot seek, so the programme is opened again at
// the new moment. Only when the core said it can open a programme at a moment (its answer to `play`
// gives that moment back); the page then counts the position from there.
import { playingItem } from '../core/playing.js';
import { startCatchUp } from './player.js';

// The programme playing, when it can be reopened at another moment.
export function reopenable() {
  const playing = playingItem();
  return playing && playing.kind === 'replay' && playing.programme && playing.programme.seekable ? playing : null;
}

const MINUTE_MS = 60000;

// `at` in ms from the programme's start, kept inside it. Catch-up addresses name whole minutes: a
// jump forward goes on to the next minute, anything else back to the minute it falls in, so that
// a jump never lands behind where it meant to go.
export function reopenAt(at, forward = false) {
  const playing = reopenable();
  if (!playing) return undefined;
  const { programme } = playing;
  const length = (programme.end - programme.start) * 1000;
  const minute = (forward ? Math.ceil : Math.floor)(Math.max(0, at) / MINUTE_MS) * MINUTE_MS;
  return startCatchUp(playing, programme, Math.min(minute, Math.max(0, length - MINUTE_MS)));
}
