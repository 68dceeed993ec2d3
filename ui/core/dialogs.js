// The one dialog element every dialog of the page reuses, with the two generic dialogs.
import { $, node, clear } from './dom.js';
import { button } from './feedback.js';
import { syncLayout } from './video.js';

export function modal(title) {
  const body = clear('modalBody');
  body.append(node('h2', 'modal-title', title));
  const dialog = $('modal');
  if (!dialog.open) dialog.showModal();
  syncLayout();
  return body;
}

export function closeModal() {
  const dialog = $('modal');
  if (dialog.open) dialog.close();
  syncLayout();
}

// Calls `onClose` once if the dialog closes before `settle` is called; `settle` detaches it.
export function watchClose(onClose) {
  const dialog = $('modal');
  let settled = false;
  const listener = () => {
    if (settled) return;
    settled = true;
    onClose();
  };
  dialog.addEventListener('close', listener, { once: true });
  return () => {
    settled = true;
    dialog.removeEventListener('close', listener);
  };
}

// Resolves true only for "Confirmer"; any other way of closing the dialog answers false.
export function confirm(question) {
  return new Promise((resolve) => {
    const body = modal(question);
    const settle = watchClose(() => resolve(false));
    const answer = (value) => {
      settle();
      resolve(value);
      closeModal();
    };
    const actions = node('div', 'actions');
    actions.append(button('Confirmer', () => answer(true), 'gold'), button('Annuler', () => answer(false)));
    body.append(actions);
  });
}

// Resolves with the trimmed text, or with nothing when the dialog closes another way.
export function promptText(title, value) {
  return new Promise((resolve) => {
    const body = modal(title);
    const settle = watchClose(() => resolve(undefined));
    const form = node('form', 'dialog-form');
    const field = node('input');
    field.type = 'text';
    field.required = true;
    field.maxLength = 80;
    field.value = value || '';
    field.setAttribute('aria-label', title);
    const save = node('button', 'gold', 'Enregistrer');
    save.type = 'submit';
    form.append(field, save);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      settle();
      resolve(field.value.trim());
      closeModal();
    });
    body.append(form);
    field.focus();
    field.select();
  });
}
