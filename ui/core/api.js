// The call to the core every screen uses: a refusal for the parental PIN asks for it once for all
// the calls refused at that moment, then repeats them.
import { post } from './rpc.js';
import { askPin, pinReason } from './pin.js';

const UNKNOWN_METHOD = 'Action inconnue.';
let pinPrompt = null;

// The prompt tells the reason of the call that opened it.
function sharedPin(reason) {
  if (!pinPrompt) {
    pinPrompt = askPin(reason).finally(() => {
      pinPrompt = null;
    });
  }
  return pinPrompt;
}

export async function api(method, args = {}, options = {}) {
  for (;;) {
    const answer = await post(method, args, options.signal);
    if (answer.error === 'PIN_REQUIRED') {
      await sharedPin(pinReason(method, args));
      continue;
    }
    if (answer.error) throw new Error(answer.error);
    return answer.result;
  }
}

export function unknownMethod(error) {
  return Boolean(error) && error.message === UNKNOWN_METHOD;
}

// A call to a method that this build may not answer yet: its absence is not the user's concern.
export async function optionalCall(method, args) {
  try {
    return await api(method, args);
  } catch (error) {
    if (unknownMethod(error)) return null;
    throw error;
  }
}
