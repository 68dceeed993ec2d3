// The parental code prompt the core's "PIN_REQUIRED" refusals lead to.
import { node } from './dom.js';
import { modal, closeModal, watchClose } from './dialogs.js';
import { post } from './rpc.js';
import { CANCELLED, GENERIC_FAILURE } from './state.js';

// Stays open on a wrong code; rejects when closed without success.
export function askPin() {
  return new Promise((resolve, reject) => {
    const body = modal('Contrôle parental');
    const settle = watchClose(() => reject(new Error(CANCELLED)));
    const form = node('form', 'dialog-form');
    const label = node('label', null, 'Code parental');
    const field = node('input');
    field.type = 'password';
    field.inputMode = 'numeric';
    field.maxLength = 8;
    field.required = true;
    field.autocomplete = 'off';
    field.id = 'pinInput';
    label.htmlFor = field.id;
    const error = node('p', 'error');
    error.setAttribute('role', 'alert');
    const submit = node('button', 'gold', 'Déverrouiller');
    submit.type = 'submit';
    form.append(label, field, error, submit);
    form.addEventListener('submit', async (event) => {
      event.preventDefault();
      error.textContent = '';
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
  const answer = await post('parental.unlock', { pin });
  if (answer.error) throw new Error(answer.error);
  return answer.result;
}
