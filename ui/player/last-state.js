// The last state the core reported for what plays: the chrome and the jump buttons read it.
let last = null;

export function lastPlayer() {
  return last;
}

export function rememberPlayer(state) {
  last = state;
}
