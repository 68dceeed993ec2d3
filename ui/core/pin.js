// The parental code prompt the core's "PIN_REQUIRED" refusals lead to, saying what it unlocks.
import { node } from './dom.js';
import { modal, closeModal, errorLine, watchClose } from './dialogs.js';
import { post } from './rpc.js';
import { CANCELLED, CATALOGUE_PAGES, GENERIC_FAILURE, PAGE_NAMES } from './constants.js';
import { checkForm } from './validation.js';
import { METHODS } from './methods.js';

const ACCOUNT_METHODS = [METHODS.login, METHODS.logout, METHODS.accountsSelect, METHODS.accountsRename, METHODS.accountsRemove];

// What a refused call was for, in the words of the prompt: "Code parental requis pour …". The
// core guards the accounts, and each catalogue section by the call's kind (the channels when none).
export function pinReason(method, args = {}) {
  if (ACCOUNT_METHODS.includes(method)) return 'gérer les comptes enregistrés';
  const kind = method === 'programs' ? 'live' : (args && args.kind) || (method === 'folders' ? 'live' : '');
  if (CATALOGUE_PAGES.includes(kind)) return `ouvrir «\u00a0${PAGE_NAMES[kind]}\u00a0»`;
  return 'continuer';
}

// The field of every code the page asks for, parental or a profile's: 4 to 8 digits, hidden, each
// form naming its own messages.
export function pinField({ id, label, required = true, missing, invalid }) {
  const labelNode = node('label', null, label);
  const input = node('input');
  input.id = id;
  input.type = 'password';
  input.inputMode = 'numeric';
  input.maxLength = 8;
  input.pattern = '[0-9]{4,8}';
  input.required = required;
  input.autocomplete = 'off';
  input.dataset.missing = missing;
  input.dataset.invalid = invalid;
  labelNode.htmlFor = id;
  return { label: labelNode, input };
}

// Stays open on a wrong code; rejects when closed without success.
export function askPin(reason = 'continuer') {
  return new Promise((resolve, reject) => {
    const body = modal('Contrôle parental');
    const settle = watchClose(() => reject(new Error(CANCELLED)));
    body.append(node('p', 'pin-reason', `Code parental requis pour ${reason}.`));
    const form = node('form', 'dialog-form');
    form.noValidate = true;
    const { label, input: field } = pinField({
      id: 'pinInput',
      label: 'Code parental',
      missing: 'Saisissez votre code parental.',
      invalid: 'Le code parental compte 4 à 8 chiffres.',
    });
    const error = errorLine();
    const submit = node('button', 'gold', 'Déverrouiller');
    submit.type = 'submit';
    form.append(label, field, error, submit);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      error.textContent = '';
      if (!checkForm(form, error)) return;
      submit.disabled = true;
      try {
        await unlock(field.value);
        settle();
        closeModal();
        resolve();
      } catch (failure) {
        error.textContent = (failure && failure.message) || GENERIC_FAILURE;
        field.select();
      } finally {
        submit.disabled = false;
      }
    });
    body.append(form);
    field.focus();
  });
}

// Goes straight to the core: a refusal here must not open another prompt.
async function unlock(pin) {
  const answer = await post(METHODS.parentalUnlock, { pin });
  if (answer.error) throw new Error(answer.error);
  return answer.result;
}
