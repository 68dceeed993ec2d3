// The shell's periodic calls: the heartbeat of the open account and the panel's device commands.
import { api, unknownMethod } from '../core/api.js';
import { closeModal } from '../core/dialogs.js';
import { toast } from '../core/feedback.js';
import { GENERIC_FAILURE } from '../core/constants.js';
import { profile } from '../core/summary.js';
import { forgetPlaying, leaveFull } from '../core/video.js';
import { hideExpiry } from './expiry.js';
import { showLogin, updateSummary } from './signin.js';
import { METHODS } from '../core/methods.js';
import { signInShown } from '../core/face.js';

const HEARTBEAT_MS = 60000;
const DEVICE_COMMANDS_MS = 30000;
const REMOVED_REMOTELY =
  'Ce compte a été supprimé de cet appareil depuis le panel. Choisissez un autre compte enregistré.';

let lastHeartbeatFailure = null;

// The same failure twice in a row is shown once.
async function heartbeat() {
  if (!profile() || signInShown()) return;
  try {
    const answer = (await api(METHODS.heartbeat)) || {};
    lastHeartbeatFailure = null;
    if (answer.summary) updateSummary(answer.summary);
    if (answer.message) toast(answer.message);
  } catch (error) {
    if (unknownMethod(error) || (error && error.name === 'AbortError')) return;
    const message = (error && error.message) || GENERIC_FAILURE;
    if (message !== lastHeartbeatFailure) toast(message);
    lastHeartbeatFailure = message;
  }
}

export async function deviceCommands() {
  let answer;
  try {
    answer = await api(METHODS.deviceCommands);
  } catch {
    return;
  }
  if (!answer || !(answer.accounts_changed || answer.account_removed) || !answer.summary) return;
  updateSummary(answer.summary);
  if (answer.account_removed && !profile()) {
    hideExpiry();
    forgetPlaying();
    leaveFull();
    closeModal();
    showLogin(REMOVED_REMOTELY);
  }
}

export function startPeriodicCalls() {
  setInterval(heartbeat, HEARTBEAT_MS);
  setInterval(deviceCommands, DEVICE_COMMANDS_MS);
}
