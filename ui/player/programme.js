// What the guide knows of what plays and the stream does not: the programme of a catch-up (given
// by the view that started it) and the programme on air on a channel (from the guide the page holds).
import { nowSeconds } from '../core/format.js';
import { guide } from '../views/guide-queue.js';

let shown = null;

// The programme last found for what plays, for the header and the jumps.
export function currentProgramme() {
  return shown;
}

// A new playback shows no programme of the one before.
export function forgetProgramme() {
  shown = null;
}

export async function findProgramme(playing) {
  if (!playing) return (shown = null);
  if (playing.programme) return (shown = playing.programme);
  if (playing.kind !== 'live') return (shown = null);
  const entries = await guide(playing.id).catch(() => []);
  const now = nowSeconds();
  shown = (entries || []).find((entry) => entry && entry.start <= now && now < entry.end) || null;
  return shown;
}
