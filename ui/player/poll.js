// The state of what plays, asked every 750 ms: status texts, seek bar, next episode, countdown,
// the title of an episode that followed on its own, and recovery after an error.
import { api } from '../core/api.js';
import { playingItem } from '../core/playing.js';
import { refreshPlayerChrome } from './chrome.js';
import { rememberPlayer } from './last-state.js';
import { showPlaying } from './player.js';
import { followErrors } from './recover.js';
import { showState } from './texts.js';
import { currentProgramme, findProgramme } from './programme.js';
import { METHODS } from '../core/methods.js';

const POLL_MS = 750;
let sent = 0;
let applied = 0;
let inFlight = 0;

// A failed poll changes nothing: the next one tries again.
export async function pollPlayer() {
  const playing = playingItem();
  if (!playing) return;
  const mine = ++sent;
  inFlight += 1;
  let answer;
  try {
    answer = await api(METHODS.playerState);
  } catch {
    return;
  } finally {
    inFlight -= 1;
  }
  // An answer overtaken by a newer one, or about an item no longer playing, is dropped.
  if (mine < applied || playingItem() !== playing || !answer) return;
  applied = mine;
  const playerState = answer.state || {};
  const before = currentProgramme();
  const programme = await findProgramme(playing);
  if (playingItem() !== playing) return;
  rememberPlayer(playerState);
  refreshPlayerChrome();
  showState(answer, programme);
  // The next episode started on its own: its title, without the season and number of the first.
  if (answer.title && answer.title !== playing.name && playing.kind !== 'replay') {
    playing.name = answer.title;
    delete playing.season;
    delete playing.number;
    showPlaying();
  } else if (programme !== before) {
    showPlaying();
  }
  await followErrors(playing, Boolean(playerState.error));
}

export function startPolling() {
  setInterval(() => {
    if (inFlight === 0) pollPlayer();
  }, POLL_MS);
}
