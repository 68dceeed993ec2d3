// The overlay's seek bar and volume slider. The bar is not moved by the polls while the user drags
// it; the position is sent when it is released.
import { api } from '../core/api.js';
import { $ } from '../core/dom.js';
import { safe } from '../core/feedback.js';

let dragging = false;

export function seekDragging() {
  return dragging;
}

export function installSliders() {
  const seek = $('seek');
  seek.addEventListener('pointerdown', () => {
    dragging = true;
  });
  seek.addEventListener('input', () => {
    dragging = true;
  });
  seek.addEventListener('change', () => {
    dragging = false;
    safe(() => api('player.seek', { time: Number(seek.value) }));
  });
  // A press that ends without moving the bar sends nothing.
  seek.addEventListener('pointerup', () => {
    dragging = false;
  });
  const volume = $('volume');
  volume.addEventListener('input', () => safe(() => api('player.volume', { volume: Number(volume.value) })));
}
