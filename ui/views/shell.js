// Giving the posters the full width: the navigation and folder columns fold away and come back
// with "← Menu", ArrowLeft, Escape or a swipe to the left.
import { $, show } from '../core/dom.js';
import { currentPage } from '../core/page.js';
import { fullScreen } from '../core/playing.js';
import { syncLayout } from '../core/video.js';
import { typing } from '../core/keys.js';

const SWIPE_PX = 100;
const SWIPE_DRIFT_PX = 60;
const foldListeners = new Set();

// The list shown measures itself again when the columns fold or come back.
export function onFold(listener) {
  foldListeners.add(listener);
}

function foldChanged() {
  for (const listener of foldListeners) listener();
  syncLayout();
}

export function collapse() {
  if (!['movie', 'series'].includes(currentPage())) return;
  $('shell').classList.add('nav-collapsed');
  show('showMenu', true);
  foldChanged();
}

export function expand() {
  $('shell').classList.remove('nav-collapsed');
  show('showMenu', false);
  foldChanged();
}

function collapsed() {
  return $('shell').classList.contains('nav-collapsed');
}

// Expands the shell and puts the focus on the open folder.
export function expandToFolders() {
  expand();
  const active = $('folderList').querySelector('button.active') || $('folderList').querySelector('button');
  if (active) active.focus();
}

export function installShellKeys() {
  document.addEventListener('keydown', (event) => {
    if (!collapsed() || event.defaultPrevented) return;
    if (event.key === 'ArrowLeft' && !typing(event.target) && !$('vodCanvas').contains(event.target)) expand();
    else if (event.key === 'Escape' && !$('modal').open && !fullScreen()) expand();
  });
  let origin = null;
  document.addEventListener('pointerdown', (event) => {
    origin = { x: event.clientX, y: event.clientY };
  });
  document.addEventListener('pointerup', (event) => {
    if (!origin || !collapsed()) return;
    const dx = event.clientX - origin.x;
    const dy = Math.abs(event.clientY - origin.y);
    origin = null;
    if (dx < -SWIPE_PX && dy < SWIPE_DRIFT_PX) expand();
  });
  // "← Menu" hides itself: the focus goes on to the open folder.
  $('showMenu').addEventListener('click', expandToFolders);
}
