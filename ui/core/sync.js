// The synchronisation of favourites, profiles and resume points with the panel, asked from one
// place: on entering an account, with the periodic refresh, and from the family card.
import { api } from './api.js';
import { METHODS } from './methods.js';

export function synchronise() {
  return api(METHODS.sync);
}

// In the background: a failure is retried by the next periodic refresh, the viewer is not told.
export function synchroniseQuietly() {
  synchronise().catch(() => {});
}
