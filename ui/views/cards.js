// The settings cards and their check lines, shared by the settings page and its dialogs.
import { node } from '../core/dom.js';
import { safe } from '../core/feedback.js';

export function card(title, description) {
  const section = node('section', 'card');
  section.append(node('h3', null, title), node('p', 'muted', description));
  const actions = node('div', 'actions');
  section.append(actions);
  section.actions = actions;
  return section;
}

export function check(label, value, change) {
  const line = node('label', 'check');
  const box = node('input');
  box.type = 'checkbox';
  box.checked = Boolean(value);
  box.addEventListener('change', () => safe(() => change(box.checked)));
  line.append(box, node('span', null, label));
  return line;
}
