// The parental control dialog: the code and the protected sections.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { closeModal, errorLine, modal } from '../core/dialogs.js';
import { button, safe, toast } from '../core/feedback.js';
import { askPin, pinField } from '../core/pin.js';
import { CANCELLED, CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { checkForm } from '../core/validation.js';
import { check } from '../views/cards.js';
import { redraw } from './navigation.js';
import { METHODS } from '../core/methods.js';

export async function parental(values) {
  if (values.pin) {
    try {
      await askPin('modifier le contrôle parental');
    } catch {
      toast(CANCELLED);
      return;
    }
  }
  const body = modal('Contrôle parental');
  const form = node('form', 'dialog-form');
  form.noValidate = true;
  const { label, input: field } = pinField({
    id: 'newPin',
    label: 'Nouveau code PIN (4 à 8 chiffres)',
    missing: 'Saisissez un code PIN de 4 à 8 chiffres.',
    invalid: 'Le code PIN doit compter 4 à 8 chiffres, sans lettre ni espace.',
  });
  const error = errorLine();
  form.append(label, field, error);
  const protectedSections = values.protected || {};
  const boxes = CATALOGUE_PAGES.map((section) => {
    const line = check(PAGE_NAMES[section], protectedSections[section] === true, () => {});
    line.dataset.section = section;
    form.append(line);
    return line;
  });
  const save = node('button', 'gold', 'Enregistrer le contrôle parental');
  save.type = 'submit';
  const actions = node('div', 'actions');
  actions.append(save);
  if (values.pin) {
    actions.append(
      button('Désactiver le contrôle parental', async () => {
        await api(METHODS.parentalSave, { disable: true });
        saved('Contrôle parental désactivé.');
      }),
    );
  }
  form.append(actions);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    if (!checkForm(form, error)) return;
    safe(async () => {
      const chosen = boxes.filter((line) => line.querySelector('input').checked).map((line) => line.dataset.section);
      await api(METHODS.parentalSave, { pin: field.value, protected: chosen });
      saved('Contrôle parental enregistré.');
    });
  });
  body.append(form);
  field.focus();
}

// The settings page, when it shows, tells the new state at once.
function saved(message) {
  closeModal();
  toast(message);
  safe(() => redraw('settings'));
}
