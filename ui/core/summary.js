// The summary every account method answers; the sign-in screen keeps it, the others read it.
import { activeAccount } from './format.js';

let summary = null;

export function currentSummary() {
  return summary;
}

export function keepSummary(next) {
  summary = next;
}

// The open account of the last summary, or nothing.
export function profile() {
  return activeAccount(summary);
}
