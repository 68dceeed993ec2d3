// The player's keys: Escape leaves full screen, Space pauses in full screen. They run before the
// catalogue's own keys, which see Escape as handled when it left full screen.
import { $ } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { state } from '../core/state.js';
import { control } from './control.js';
import { full } from './player.js';

// Inputs where Space is a key of their own; sliders and buttons are not among them.
const NOT_TEXT = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image']);

function typing(target) {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.tagName === 'TEXTAREA' || target.tagName === 'SELECT') return true;
  return target.tagName === 'INPUT' && !NOT_TEXT.has(target.type);
}

function onKey(event) {
  if (event.defaultPrevented || $('modal').open) return;
  if (event.key === 'Escape' && state.full) {
    event.preventDefault();
    full(false);
  } else if (event.code === 'Space' && state.full && !typing(event.target)) {
    event.preventDefault();
    safe(() => control('pause'));
  }
}

export function installPlayerKeys() {
  document.addEventListener('keydown', onKey, { capture: true });
}
