// The page's side of the full-screen controls' policy: what the controller is told, what counts as
// activity, and what happens when the controls hide or show.
import { $ } from '../core/dom.js';
import { fullScreen, playingItem } from '../core/playing.js';
import { syncLayout } from '../core/video.js';
import { lastPlayer } from './last-state.js';
import { create } from './player-chrome.js';

let chrome = null;
let pressed = false;

// Hidden controls give the whole screen to the picture, so the native surface is placed again.
function controller() {
  if (!chrome) {
    chrome = create({
      onChange(hidden) {
        $('fullPlayer').classList.toggle('chrome-hidden', hidden);
        syncLayout();
      },
    });
  }
  return chrome;
}

export function refreshPlayerChrome() {
  const last = lastPlayer() || {};
  controller().update({
    full: fullScreen(),
    media: Boolean(playingItem()),
    paused: Boolean(last.paused),
    ended: Boolean(last.ended),
    error: Boolean(last.error),
    dialog: $('modal').open,
  });
}

export function activity() {
  if (fullScreen()) controller().activity();
}

// A pointer pressed in full screen (on the seek bar, the volume) keeps the controls until released.
function hold(flag) {
  if (flag === pressed || (flag && !fullScreen())) return;
  pressed = flag;
  controller().hold(flag);
}

export function installChrome() {
  for (const type of ['pointermove', 'wheel', 'keydown', 'focusin']) {
    document.addEventListener(type, activity, { capture: true, passive: true });
  }
  // The native picture takes the mouse: its host reports the movements over it.
  window.addEventListener('native-player-activity', activity);
  document.addEventListener('pointerdown', () => hold(true), { capture: true });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    document.addEventListener(type, () => hold(false), { capture: true });
  }
  window.addEventListener('blur', () => hold(false));
}
