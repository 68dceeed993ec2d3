// One recovery attempt per run of playback errors: the core reconnects the channel or moves to a
// backup address; until the error clears or a recovery succeeds, nothing is tried again.
import { api } from '../core/api.js';
import { toast } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';

const RECONNECTED = 'Reconnexion à la chaîne effectuée.';
const BACKUP_ROUTE = 'Connexion rétablie via une URL de secours.';
const UNAVAILABLE = 'Lecture indisponible. Réessayez ou activez la compatibilité dans Paramètres.';

// `playing` is the item of the page's state; its `errorShown` marks the run of errors handled.
export async function followErrors(playing, failed) {
  if (!failed) {
    playing.errorShown = false;
    return;
  }
  if (playing.errorShown) return;
  playing.errorShown = true;
  let answer = null;
  try {
    answer = await api(METHODS.playerRecover);
  } catch {
    answer = null;
  }
  if (answer && answer.changed) {
    toast(answer.reconnected ? RECONNECTED : BACKUP_ROUTE);
    // A later failure is a new run.
    playing.errorShown = false;
    return;
  }
  toast(UNAVAILABLE);
}
