// Organising the folders of a kind: which ones show and in what order, kept in the dialog until
// saved.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { busy, button, toast } from '../core/feedback.js';
import { CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { redraw } from './navigation.js';
import { METHODS } from '../core/methods.js';

export function organizeMenu() {
  const body = modal('Organiser les groupes');
  const actions = node('div', 'actions');
  for (const kind of CATALOGUE_PAGES) actions.append(button(PAGE_NAMES[kind], () => organize(kind)));
  body.append(actions);
}

export async function organize(kind) {
  const answer = await api(METHODS.folders, { kind });
  const lines = (Array.isArray(answer) ? answer : []).map((row) => ({
    id: String(row.id ?? ''),
    name: String(row.name ?? ''),
    hidden: Boolean(row.hidden),
  }));
  const body = modal(`Organiser · ${PAGE_NAMES[kind]}`);
  if (lines.length === 0) {
    body.append(node('p', 'muted', 'Aucun groupe dans cette rubrique.'));
    return;
  }
  body.append(node('p', 'muted', 'Décochez pour masquer un groupe. Les flèches changent son ordre.'));
  const list = node('ol', 'organize-list');
  body.append(list);
  drawLines(list, lines);
  const actions = node('div', 'actions');
  actions.append(button('Enregistrer', () => save(kind, lines), 'gold'));
  body.append(actions);
}

// `moved` keeps the keyboard on the arrow that was just used, or on the other one at an end.
function drawLines(list, lines, moved) {
  list.replaceChildren();
  lines.forEach((line, index) => {
    const row = node('li', 'organize-row');
    const box = node('input');
    box.type = 'checkbox';
    box.checked = !line.hidden;
    box.setAttribute('aria-label', `Afficher ${line.name}`);
    box.addEventListener('change', () => {
      line.hidden = !box.checked;
    });
    const swap = (other, step) => {
      [lines[index], lines[other]] = [lines[other], lines[index]];
      drawLines(list, lines, { id: line.id, step });
    };
    const up = button('↑', () => swap(index - 1, -1));
    up.disabled = index === 0;
    up.setAttribute('aria-label', `Monter ${line.name}`);
    const down = button('↓', () => swap(index + 1, 1));
    down.disabled = index === lines.length - 1;
    down.setAttribute('aria-label', `Descendre ${line.name}`);
    row.append(box, node('span', 'organize-name', line.name), up, down);
    list.append(row);
    if (moved && moved.id === line.id) {
      const [wanted, other] = moved.step < 0 ? [up, down] : [down, up];
      (wanted.disabled ? other : wanted).focus();
    }
  });
}

// One call per folder, one after the other, then the order; a failure leaves the dialog open.
async function save(kind, lines) {
  await busy(async () => {
    for (const line of lines) await api(METHODS.settingsSave, { kind, folder: line.id, hidden: line.hidden });
    await api(METHODS.settingsSave, { kind, order: lines.map((line) => line.id) });
  }, 'Enregistrement de l’organisation…');
  closeModal();
  await redraw(kind);
  toast('Organisation enregistrée.');
}
