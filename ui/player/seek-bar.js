// The overlay's seek bar and volume slider. The bar is not moved by the polls while the user drags
// it; the position is sent when it is released.
import { api } from '../core/api.js';
import { $ } from '../core/dom.js';
import { safe } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';
import { reopenAt, reopenable } from './catch-up.js';
import { setSeekDragging } from './last-state.js';

export function installSliders() {
  const seek = $('seek');
  seek.addEventListener('pointerdown', () => setSeekDragging(true));
  seek.addEventListener('input', () => setSeekDragging(true));
  seek.addEventListener('change', () => {
    setSeekDragging(false);
    const time = Number(seek.value);
    safe(() => (reopenable() ? reopenAt(time) : api(METHODS.playerSeek, { time })));
  });
  // A press that ends without moving the bar sends nothing.
  seek.addEventListener('pointerup', () => setSeekDragging(false));
  const volume = $('volume');
  volume.addEventListener('input', () => safe(sendVolume));
}

const VOLUME_STEP = 10;
let volumeBeforeMute = 0;

function sendVolume() {
  return api(METHODS.playerVolume, { volume: Number($('volume').value) });
}

// The keyboard moves the same slider, so the overlay always shows what the player was told.
export function stepVolume(direction) {
  const volume = $('volume');
  volume.value = String(Math.min(100, Math.max(0, Number(volume.value) + direction * VOLUME_STEP)));
  return sendVolume();
}

export function toggleMute() {
  const volume = $('volume');
  const current = Number(volume.value);
  volume.value = String(current > 0 ? 0 : volumeBeforeMute || 80);
  volumeBeforeMute = current > 0 ? current : 0;
  return sendVolume();
}
