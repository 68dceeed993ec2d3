// The last state the core reported for what plays: the chrome and the jump buttons read it.
let last = null;

export function lastPlayer() {
  return last;
}

export function rememberPlayer(state) {
  last = state;
}

// Whether the user is dragging the seek bar: the polls then leave it alone.
let dragging = false;

export function seekDragging() {
  return dragging;
}

export function setSeekDragging(on) {
  dragging = on;
}
