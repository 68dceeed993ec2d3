// Wires the player screen into the page: its buttons, keys, native events, layout triggers and the
// state poll.
import { $ } from '../core/dom.js';
import { fullScreen } from '../core/playing.js';
import { installStill } from '../core/video.js';
import { installChrome } from './chrome.js';
import { installControls } from './control.js';
import { installPlayerKeys } from './keys.js';
import { installLayoutTriggers } from './layout-triggers.js';
import { full } from './player.js';
import { startPolling } from './poll.js';
import { installSliders } from './seek-bar.js';

function toggleFull() {
  full(!fullScreen());
}

export function installPlayer() {
  installControls();
  installSliders();
  installPlayerKeys();
  installChrome();
  installLayoutTriggers();
  installStill();
  $('closePlayer').addEventListener('click', () => full(false));
  // The native picture covers the hosts and reports its double-clicks; without a picture yet, the
  // host's own double-click does the same.
  window.addEventListener('native-video-double-click', toggleFull);
  for (const id of ['videoPreview', 'videoFull']) $(id).addEventListener('dblclick', toggleFull);
  startPolling();
}
