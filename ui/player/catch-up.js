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

// `at` in ms from the programme's start, kept inside it.
export function reopenAt(at) {
  const playing = reopenable();
  if (!playing) return undefined;
  const { programme } = playing;
  const length = (programme.end - programme.start) * 1000;
  return startCatchUp(playing, programme, Math.min(Math.max(0, at), Math.max(0, length - 1000)));
}
