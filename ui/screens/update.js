// The update check: the panel's Linux record against this program's version code, then the
// download, which the core checks and hands to the system's package installer.
import { api } from '../core/api.js';
import { closeModal, modal } from '../core/dialogs.js';
import { node } from '../core/dom.js';
import { busy, button, toast } from '../core/feedback.js';
import { currentSummary } from '../core/summary.js';
import { METHODS } from '../core/methods.js';

const MEBIBYTE = 1048576;
// The installer asks the user to confirm; the new version runs from the next start.
export const HANDED_TO_INSTALLER = 'Mise à jour téléchargée. Confirmez l’installation, puis relancez VORNEX.';

// `updates.linux`, or else `update` when it is published for Linux; null when there is neither.
export function linuxUpdate(options) {
  const published = options && options.updates && options.updates.linux;
  if (published && typeof published === 'object') return published;
  const update = options && options.update;
  return update && typeof update === 'object' && update.platform === 'linux' ? update : null;
}

export function offersUpdate(record, summary) {
  if (!record || [false, 0, '0', 'false'].includes(record.available)) return false;
  return Number(record.version_code) > Number(summary && summary.version_code);
}

export function sizeText(bytes) {
  return `${Math.round(Number(bytes) / MEBIBYTE)} Mio`;
}

export async function updates() {
  const options = await api(METHODS.options);
  const record = linuxUpdate(options);
  const body = modal('Mise à jour Linux');
  body.append(node('p', 'muted', `Version actuelle : ${currentSummary()?.version || ''}`));
  if (!offersUpdate(record, currentSummary())) {
    body.append(node('p', null, 'Votre version est à jour.'));
    return;
  }
  body.append(
    node('h3', null, `Version ${record.version_name || ''}`),
    node('p', null, String(record.notes || '')),
    node('p', 'muted', sizeText(record.size)),
  );
  const actions = node('div', 'actions');
  actions.append(
    button(
      'Télécharger et installer',
      async () => {
        await busy(() => api(METHODS.update), 'Téléchargement de la mise à jour…');
        // The installer's own window takes over from here.
        closeModal();
        toast(HANDED_TO_INSTALLER);
      },
      'gold',
    ),
  );
  body.append(actions);
}
