// The shell's columns as a TV remote reaches them: Right goes from the menu to the folders and on to
// the page's content, Left comes back; inside the content the arrows go to the nearest control in
// their direction. The lists keep their own moves and hand over at their edges.
import { $ } from '../core/dom.js';
import { isArrow, neighbour, reachable, typing } from '../core/keys.js';
import { fullScreen, playingItem } from '../core/playing.js';
import { signInShown } from '../core/face.js';
import { shownCatalog } from './catalogue.js';

export function focusNav() {
  const entry = $('nav').querySelector('button.active') || $('nav').querySelector('button');
  if (entry) entry.focus();
}

export function focusFolders() {
  if (!reachable($('folders'))) {
    focusNav();
    return;
  }
  const entry = $('folderList').querySelector('button.active') || $('folderList').querySelector('button');
  (entry || $('folderSearch')).focus();
}

// The list's title last focused, else the channel playing, else the first; on other pages their
// first control.
export function focusContent() {
  const list = shownCatalog();
  if (list && reachable(list.canvas)) {
    const playing = playingItem();
    const playingAt = playing ? list.indexOf(playing.id) : -1;
    list.moveTo(list.focusIndex >= 0 ? list.focusIndex : Math.max(0, playingAt));
    return;
  }
  const first = neighbour($('pageTitle'), 'ArrowDown', $('main'));
  if (first) first.focus();
}

// A text field keeps Left and Right for its caret; Up and Down leave it.
function keepsKey(target, key) {
  if (!typing(target)) return false;
  if (target.tagName === 'SELECT') return key === 'ArrowUp' || key === 'ArrowDown';
  return key === 'ArrowLeft' || key === 'ArrowRight';
}

function onKey(event) {
  if (event.defaultPrevented || !isArrow(event.key) || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  if ($('modal').open || fullScreen()) return;
  const target = event.target;
  if (!(target instanceof HTMLElement) || keepsKey(target, event.key)) return;
  // With the focus on nothing, an arrow brings it back to the page's content.
  if (target === document.body) {
    event.preventDefault();
    if (signInShown()) $('login').querySelector('select, input, button')?.focus();
    else focusContent();
    return;
  }
  if (signInShown()) {
    const next = typing(target) ? null : neighbour(target, event.key, $('login'));
    if (next) {
      event.preventDefault();
      next.focus();
    }
    return;
  }
  if ($('nav').contains(target)) {
    if (event.key !== 'ArrowRight') return;
    event.preventDefault();
    focusFolders();
    if ($('nav').contains(document.activeElement)) focusContent();
  } else if ($('folders').contains(target)) {
    if (event.key === 'ArrowRight') focusContent();
    else if (event.key === 'ArrowLeft') focusNav();
    else if (target === $('organize') && event.key === 'ArrowUp') $('folderList').querySelector('button:last-of-type')?.focus();
    else if (target === $('folderSearch') && event.key === 'ArrowUp') return;
    else return;
    event.preventDefault();
  } else if ($('main').contains(target)) {
    event.preventDefault();
    const next = neighbour(target, event.key, $('main'));
    if (next) next.focus();
    else if (event.key === 'ArrowLeft') focusFolders();
  }
}

export function installColumns() {
  document.addEventListener('keydown', onKey);
}
