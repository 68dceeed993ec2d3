// What the user sees while work runs or after it failed: the toast, the busy indicator, and the
// buttons whose actions report their failures.
import { node, text, show } from './dom.js';
import { GENERIC_FAILURE } from './state.js';

const TOAST_MS = 4800;
let toastTimer = 0;

export function toast(message) {
  text('toast', message);
  show('toast', true);
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => show('toast', false), TOAST_MS);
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
  show('loading', true);
  try {
    return await fn();
  } finally {
    busyCalls.count -= 1;
    if (busyCalls.count === 0) show('loading', false);
  }
}

export function button(label, action, className) {
  const element = node('button', className, label);
  element.type = 'button';
  element.addEventListener('click', () => safe(() => action(element)));
  return element;
}
