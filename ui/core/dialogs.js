// The one dialog element every dialog of the page reuses, with the two generic dialogs. A dialog
// closes one way, by its corner control or Escape; focus starts on its first action and stays
// inside while it is open.
import { $, node, clear } from './dom.js';
import { button, raiseNotes } from './feedback.js';
import { checkForm } from './validation.js';
import { isArrow, neighbour, reachable, typing } from './keys.js';
import { syncLayout } from './video.js';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

function focusable() {
  return [...$('modal').querySelectorAll(FOCUSABLE)].filter(reachable);
}

// The first control of the body, else the close control; run once the caller filled the body.
function focusFirstAction() {
  const dialog = $('modal');
  const chosen = dialog.contains(document.activeElement) && document.activeElement !== $('closeModal');
  if (!dialog.open || chosen) return;
  const [first] = focusable();
  if (first) first.focus();
}

// Tab and Shift+Tab wrap around inside the dialog instead of leaving it.
function trapFocus(event) {
  if (event.key !== 'Tab') return;
  const controls = focusable();
  if (controls.length === 0) return;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const inside = $('modal').contains(document.activeElement);
  if (event.shiftKey && (document.activeElement === first || !inside)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
    event.preventDefault();
    first.focus();
  }
}

// What had the focus when the dialog opened: it gets it back when the dialog closes, if it still
// shows, so the keys go on from where the user was.
let opener = null;

function giveFocusBack() {
  const back = opener;
  opener = null;
  const lost = !document.activeElement || document.activeElement === document.body || $('modal').contains(document.activeElement);
  if (lost && reachable(back)) back.focus();
}

// The arrows go to the nearest control of the dialog in their direction, as with a remote; fields
// keep the arrows they use themselves.
function arrowInside(event) {
  if (event.defaultPrevented || !isArrow(event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
  const target = event.target;
  if (!(target instanceof HTMLElement) || typing(target)) return;
  const next = neighbour(target, event.key, $('modal'));
  if (!next) return;
  event.preventDefault();
  next.focus();
}

export function modal(title) {
  const body = clear('modalBody');
  body.append(node('h2', 'modal-title', title));
  const dialog = $('modal');
  if (!dialog.open) {
    opener = document.activeElement;
    dialog.showModal();
  }
  raiseNotes();
  queueMicrotask(focusFirstAction);
  syncLayout();
  return body;
}

export function closeModal() {
  const dialog = $('modal');
  if (dialog.open) dialog.close();
  syncLayout();
}

export function installDialogs() {
  const dialog = $('modal');
  $('closeModal').addEventListener('click', closeModal);
  dialog.addEventListener('close', syncLayout);
  dialog.addEventListener('close', giveFocusBack);
  dialog.addEventListener('keydown', trapFocus);
  dialog.addEventListener('keydown', arrowInside);
  // Escape closes through the same path as the close control, also where the browser would not.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    closeModal();
  });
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

// Resolves true only for "Confirmer"; "Annuler" or closing the dialog answers false.
export function confirm(question) {
  return new Promise((resolve) => {
    const body = modal(question);
    const settle = watchClose(() => resolve(false));
    const actions = node('div', 'actions');
    actions.append(
      button(
        'Confirmer',
        () => {
          settle();
          resolve(true);
          closeModal();
        },
        'gold',
      ),
      button('Annuler', () => {
        settle();
        resolve(false);
        closeModal();
      }),
    );
    body.append(actions);
  });
}

// Resolves with the trimmed text, or with nothing when the dialog closes another way.
export function promptText(title, value) {
  return new Promise((resolve) => {
    const body = modal(title);
    const settle = watchClose(() => resolve(undefined));
    const form = node('form', 'dialog-form');
    form.noValidate = true;
    const field = node('input');
    field.type = 'text';
    field.required = true;
    field.maxLength = 80;
    field.value = value || '';
    field.dataset.missing = 'Saisissez un texte.';
    field.setAttribute('aria-label', title);
    const error = errorLine();
    const save = node('button', 'gold', 'Enregistrer');
    save.type = 'submit';
    form.append(field, error, save);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      if (!checkForm(form, error)) return;
      settle();
      resolve(field.value.trim());
      closeModal();
    });
    body.append(form);
    field.focus();
    field.select();
  });
}

// The line of a dialog's form where its errors show, read out when it changes.
export function errorLine() {
  const line = node('p', 'error');
  line.setAttribute('role', 'alert');
  return line;
}
