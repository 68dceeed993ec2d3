// The player's keys: Escape leaves full screen; in full screen Space pauses, the arrows jump 30 s or
// change the volume, M mutes and F leaves. They run before the catalogue's own keys, which see a key
// the player used as handled.
import { $ } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { fullScreen } from '../core/playing.js';
import { control } from './control.js';
import { full } from './player.js';
import { stepVolume, toggleMute } from './seek-bar.js';

// Inputs where Space is a key of their own; sliders and buttons are not among them.
const NOT_TEXT = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);

function typing(target) {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT') return true;
  return target.tagName === 'INPUT' && !NOT_TEXT.has(target.type);
}

const FULL_SCREEN_KEYS = {
  ArrowLeft: () => control('back'),
  ArrowRight: () => control('forward'),
  ArrowUp: () => stepVolume(1),
  ArrowDown: () => stepVolume(-1),
  m: () => toggleMute(),
  f: () => full(false),
};

// Sliders take the arrows themselves when they have the focus.
function ownKey(target, key) {
  return typing(target) || (key.startsWith('Arrow') && target instanceof HTMLInputElement && target.type === 'range');
}

function onKey(event) {
  if (event.defaultPrevented || $('modal').open) return;
  if (event.key === 'Escape' && fullScreen()) {
    event.preventDefault();
    full(false);
    return;
  }
  if (!fullScreen() || event.ctrlKey || event.altKey || event.metaKey || ownKey(event.target, event.key)) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const action = event.code === 'Space' ? () => control('pause') : FULL_SCREEN_KEYS[key];
  if (!action) return;
  // Keys the player used go no further: the rows under the overlay keep their selection and favourites.
  event.preventDefault();
  event.stopPropagation();
  safe(action);
}

export function installPlayerKeys() {
  document.addEventListener('keydown', onKey, { capture: true });
}
