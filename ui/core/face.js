// Which face the page shows: the sign-in screen or the shell of an open account. This module alone
// switches them; the others ask it, or listen, rather than read the elements.
import { show } from './dom.js';

let shown = '';
const listeners = new Set();

function showFace(face) {
  if (face === shown) return;
  shown = face;
  show('shell', face === 'shell');
  show('login', face === 'login');
  for (const listener of listeners) listener(face);
}

export function showSignInFace() {
  showFace('login');
}

export function showShellFace() {
  showFace('shell');
}

export function signInShown() {
  return shown === 'login';
}

// Before the first screen opens neither face shows.
export function faceShown() {
  return shown !== '';
}

// Called with 'login' or 'shell' each time the face changes.
export function onFaceChange(listener) {
  listeners.add(listener);
}
