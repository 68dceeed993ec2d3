// What the user picked, what plays and whether it fills the screen. The player core sets what plays
// and the full screen; the views pick.
let selected = null;
let playing = null;
let full = false;

export function selectedItem() {
  return selected;
}

export function selectItem(item) {
  selected = item;
}

export function playingItem() {
  return playing;
}

export function setPlaying(item) {
  playing = item;
}

export function fullScreen() {
  return full;
}

export function setFullScreen(on) {
  full = on;
}
