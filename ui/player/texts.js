// Copies what one state answer means into the overlay and the preview's controls.
import { $, show, text } from '../core/dom.js';
import { seekDragging } from './last-state.js';
import { playerView } from './status.js';

function showAll(selector, visible) {
  for (const element of document.querySelectorAll(selector)) show(element, visible);
}

// `answer` is an answer of `player.state`; `{ state: {} }` shows that nothing is known yet.
// `programme` is the guide's entry for what plays, if any.
export function showState(answer, programme = null) {
  const view = playerView(answer, programme);
  text('playStatus', view.status);
  for (const pause of document.querySelectorAll('[data-control="pause"]')) pause.textContent = view.pauseLabel;
  text('timePosition', view.position);
  text('timeLength', view.length);
  text('miniTime', view.miniTime);
  const seek = $('seek');
  seek.disabled = view.seekDisabled;
  // The jumps go where the bar can: greyed with it, never pressed for nothing.
  for (const jump of document.querySelectorAll('[data-control="back"], [data-control="forward"]')) jump.disabled = view.seekDisabled;
  if (!seekDragging()) {
    seek.max = String(view.seekMax);
    seek.value = String(view.seekValue);
  }
  show('nextEpisode', view.next);
  showAll('[data-control="returnlive"]', view.returnLive);
  text('nextCountdown', view.countdown);
  show('nextCountdown', view.countdown !== '');
}
