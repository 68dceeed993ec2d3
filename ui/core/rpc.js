// One call to the core's endpoint, without the PIN retry: for the unlock itself and for the
// reports whose answers nobody reads.
import { LOCAL_DOWN, PAGE_REFUSED } from './constants.js';

export async function post(method, args = {}, signal) {
  let answer;
  try {
    const response = await fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ method, args }),
      signal,
    });
    if (response.status === 403) throw new Error(PAGE_REFUSED);
    if (!response.ok) throw new Error(LOCAL_DOWN);
    answer = await response.json();
  } catch (error) {
    if (error && (error.name === 'AbortError' || error.message === PAGE_REFUSED)) throw error;
    throw new Error(LOCAL_DOWN);
  }
  return answer;
}

// Sent and forgotten: a failure changes nothing for the user.
export function notify(method, args = {}) {
  post(method, args).catch(() => {});
}
