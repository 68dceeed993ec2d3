// The bridge to the native video surface: the core is told where the picture belongs.
import { $, show, text } from './dom.js';
import { notify } from './rpc.js';
import { currentPage } from './page.js';
import { fullScreen, playingItem, setFullScreen, setPlaying } from './playing.js';
import { METHODS } from './methods.js';
import { signInShown } from './face.js';

let layoutFrame = 0;
// Layouts are sent without waiting, over parallel connections: numbered, so that the host drops
// one overtaken by a newer one. The numbering is this page load's own; its name only tells loads apart.
const layoutPage = Array.from({ length: 16 }, () => Math.floor(Math.random() * 16).toString(16)).join('');
let layoutNumber = 0;

// Measured once per frame however many changes asked for it.
export function syncLayout() {
  cancelAnimationFrame(layoutFrame);
  layoutFrame = requestAnimationFrame(() => {
    const host = $(fullScreen() ? 'videoFull' : 'videoPreview');
    if (!host) return;
    const rect = host.getBoundingClientRect();
    const tvShown = !$('tvPage').hidden && ['live', 'replay'].includes(currentPage());
    const visible = Boolean(playingItem()) && !$('modal').open && !signInShown() && (fullScreen() || tvShown);
    if (visible) clearStill();
    notify(METHODS.playerLayout, {
      x: Math.round(rect.x),
      y: Math.round(rect.y),
      width: Math.round(rect.width),
      height: Math.round(rect.height),
      scale: window.devicePixelRatio || 1,
      visible,
      full: fullScreen(),
      page: layoutPage,
      seq: ++layoutNumber,
    });
  });
}

export function leaveFull() {
  setFullScreen(false);
  show('fullPlayer', false);
}

// The preview goes back to its invitation and the native surface hides.
export function forgetPlaying() {
  clearStill();
  setPlaying(null);
  text('previewCaption', 'Votre direct');
  $('miniControls').classList.add('idle');
  syncLayout();
}

// While a dialog hides the desktop's native picture, the window hands over its last frame, which
// stands in the video host until the picture shows again: the video area never turns black.
let stillHost = null;

function clearStill() {
  if (!stillHost) return;
  stillHost.classList.remove('still');
  stillHost.style.removeProperty('--still');
  stillHost = null;
}

function showStill(event) {
  const frame = event.detail;
  if (!playingItem() || typeof frame !== 'string' || !frame.startsWith('data:image/jpeg;base64,')) return;
  clearStill();
  stillHost = $(fullScreen() ? 'videoFull' : 'videoPreview');
  stillHost.style.setProperty('--still', `url("${frame}")`);
  stillHost.classList.add('still');
}

export function installStill() {
  window.addEventListener('native-video-still', showStill);
}
