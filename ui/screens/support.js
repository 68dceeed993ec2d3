// The support requests of the open account: the list, a thread with its reply form, a new request
// and the recovery of an older one by its tracking code.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { errorLine, modal } from '../core/dialogs.js';
import { button, safe } from '../core/feedback.js';
import { date, hour } from '../core/format.js';
import { requestNonce } from '../core/nonce.js';
import { checkForm } from '../core/validation.js';
import { METHODS } from '../core/methods.js';

const MESSAGE_MAX = 2000;
const RESOLVED = 'Résolu';

// A list answered bare or inside `key`.
function rows(answer, key) {
  if (Array.isArray(answer)) return answer;
  return answer && Array.isArray(answer[key]) ? answer[key] : [];
}

function messageField(rows, placeholder, label) {
  const field = node('textarea');
  field.rows = rows;
  field.maxLength = MESSAGE_MAX;
  field.required = true;
  field.placeholder = placeholder;
  field.setAttribute('aria-label', label);
  field.dataset.missing = 'Saisissez votre message.';
  return field;
}

// A form whose submit button stays disabled while `send` runs, and comes back in every case.
function sendingForm(form, submit, error, send) {
  form.noValidate = true;
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    if (!checkForm(form, error)) return;
    submit.disabled = true;
    safe(send).finally(() => {
      submit.disabled = false;
    });
  });
}

function submitButton(label) {
  const submit = node('button', 'gold', label);
  submit.type = 'submit';
  return submit;
}

export async function supportInbox() {
  const tickets = rows(await api(METHODS.supportList), 'tickets');
  const body = modal('Mes demandes d’assistance');
  const list = node('div', 'ticket-list');
  for (const ticket of tickets) {
    const row = button(`#${ticket.id} · ${ticket.service} · ${ticket.status}`, () => thread(ticket.id), 'episode-row');
    row.append(node('small', null, ticket.last_message));
    list.append(row);
  }
  if (tickets.length === 0) list.append(node('p', 'muted', 'Aucune demande sur ce compte et cet appareil.'));
  const actions = node('div', 'actions');
  actions.append(button('Nouvelle demande', newTicket, 'gold'), button('Récupérer une ancienne demande', claimTicket));
  body.append(list, actions);
}

function claimTicket() {
  const body = modal('Code de suivi fourni par votre conseiller');
  const form = node('form', 'dialog-form');
  const field = node('input');
  field.type = 'text';
  field.required = true;
  field.maxLength = 80;
  field.autocomplete = 'off';
  field.setAttribute('aria-label', 'Code de suivi');
  field.dataset.missing = 'Saisissez le code de suivi.';
  const error = errorLine();
  const submit = submitButton('Récupérer');
  form.append(field, error, submit);
  sendingForm(form, submit, error, async () => {
    const claimed = await api(METHODS.supportClaim, { code: field.value.trim() });
    await thread(claimed.id);
  });
  body.append(form);
  field.focus();
}

export async function thread(id) {
  const ticket = await api(METHODS.supportGet, { id });
  const body = modal(`Demande #${ticket.id ?? id} · ${ticket.status}`);
  const messages = node('div', 'ticket-thread');
  for (const message of rows(ticket.messages, 'messages')) {
    const admin = message.sender === 'admin';
    const block = node('article', admin ? 'ticket-message admin' : 'ticket-message');
    const who = admin ? 'Votre conseiller' : 'Vous';
    block.append(
      node('small', null, `${who} · ${date(message.created)} ${hour(message.created)}`),
      node('p', null, message.message),
    );
    messages.append(block);
  }
  body.append(messages);
  if (ticket.status !== RESOLVED) body.append(replyForm(id));
}

function replyForm(id) {
  const form = node('form', 'dialog-form');
  const field = messageField(3, 'Votre réponse', 'Votre réponse');
  const error = errorLine();
  const submit = submitButton('Envoyer ma réponse');
  const nonce = {};
  form.append(field, error, submit);
  sendingForm(form, submit, error, async () => {
    const message = field.value;
    await api(METHODS.supportReply, { id, message, request_id: requestNonce(nonce, message) });
    await thread(id);
  });
  return form;
}

export async function newTicket() {
  const services = rows(await api(METHODS.supportServices), 'services');
  const body = modal('Nouvelle demande d’assistance');
  const form = node('form', 'dialog-form');
  const choice = node('select');
  choice.setAttribute('aria-label', 'Service concerné');
  for (const service of services) {
    const option = node('option', null, service.name);
    option.value = String(service.id);
    choice.append(option);
  }
  const field = messageField(
    5,
    'Décrivez votre souci : chaîne ou titre concerné, comportement observé…',
    'Votre demande',
  );
  const error = errorLine();
  const submit = submitButton('Envoyer la demande');
  const nonce = {};
  form.append(choice, field, error, submit);
  sendingForm(form, submit, error, async () => {
    const message = field.value;
    // The panel's own identifier, as it sent it, not the option's text form.
    const service = services[choice.selectedIndex];
    const serviceID = service ? service.id : '';
    const created = await api(METHODS.supportCreate, {
      service_id: serviceID,
      message,
      request_id: requestNonce(nonce, `${serviceID}|${message}`),
    });
    await thread(created.id);
  });
  body.append(form);
}
