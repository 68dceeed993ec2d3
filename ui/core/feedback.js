// What the user sees while work runs or after it failed: the toast, the busy indicator, and the
// buttons whose actions report their failures. Both notes live in the top layer, so that they show
// above an open dialog too.
import { $, node, text, show } from './dom.js';
import { GENERIC_FAILURE } from './constants.js';

const TOAST_MS = 4800;
const NOTES = ['toast', 'loading'];
let toastTimer = 0;

// Shows or hides a note; a shown note is put back on top of whatever opened after it.
function showNote(id, visible) {
  const note = $(id);
  show(note, visible);
  if (note.matches(':popover-open')) note.hidePopover();
  if (visible) note.showPopover();
}

// Called when a dialog opens: the notes already shown stay above it.
export function raiseNotes() {
  for (const id of NOTES) if (!$(id).hidden) showNote(id, true);
}

export function toast(message) {
  text('toast', message);
  showNote('toast', true);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => showNote('toast', false), TOAST_MS);
}

export async function safe(fn) {
  try {
    return await fn();
  } catch (error) {
    if (error && error.name === 'AbortError') return undefined;
    toast((error && error.message) || GENERIC_FAILURE);
    return undefined;
  }
}

const busyCalls = { count: 0 };

// Overlapping uses are counted: the indicator stays until the last ends and shows the latest label.
export async function busy(fn, label = 'Chargement…') {
  busyCalls.count += 1;
  text('loadingText', label);
  showNote('loading', true);
  try {
    return await fn();
  } finally {
    busyCalls.count -= 1;
    if (busyCalls.count === 0) showNote('loading', false);
  }
}

export function button(label, action, className) {
  const element = node('button', className, label);
  element.type = 'button';
  element.addEventListener('click', () => safe(() => action(element)));
  return element;
}
