// The panel's messages, all of them, as opposed to the one toast shown when an account opens.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { modal } from '../core/dialogs.js';
import { METHODS } from '../core/methods.js';

export async function panelMessages() {
  const answer = await api(METHODS.notices);
  const notices = Array.isArray(answer) ? answer : (answer && answer.notices) || [];
  const body = modal('Messages du panel');
  let paragraphs = 0;
  for (const notice of notices) {
    if (!notice || typeof notice !== 'object') continue;
    if (notice.title) body.append(node('h3', 'notice-title', notice.title));
    const text = notice.body || notice.message;
    if (text) {
      body.append(node('p', null, text));
      paragraphs += 1;
    }
  }
  if (paragraphs === 0) body.append(node('p', 'muted', 'Aucun message actif.'));
}
