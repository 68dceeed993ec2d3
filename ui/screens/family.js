// Family profiles of the open account: choosing who watches, adding a member, and the manual
// synchronisation of favourites, profiles and resume points. The core decides and stores; these
// dialogs only call it and show its answers.
import { api } from '../core/api.js';
import { $, node } from '../core/dom.js';
import { closeModal, errorLine, modal } from '../core/dialogs.js';
import { busy, button, safe, toast } from '../core/feedback.js';
import { pinField } from '../core/pin.js';
import { synchronise } from '../core/sync.js';
import { checkForm, limitCharacters } from '../core/validation.js';
import { card } from '../views/cards.js';
import { enter } from './navigation.js';
import { reminderList } from './reminders.js';
import { updateSummary } from './signin.js';
import { METHODS } from '../core/methods.js';

const NAME_MAX = 40;
const SYNCED = 'Favoris, profils et positions de lecture synchronisés.';

export async function family() {
  const list = await api(METHODS.familyList);
  const body = modal('Profils familiaux');
  for (const member of list.members || []) body.append(memberRow(member, member.id === list.active));
  const actions = node('div', 'actions');
  actions.append(button('Créer un profil', newMember, 'gold'));
  body.append(actions);
}

function memberRow(member, active) {
  const row = node('div', 'account-row');
  const about = node('div', 'account-about');
  const name = node('p');
  name.append(node('strong', null, member.name));
  if (active) name.append(' · Actuel');
  about.append(name);
  row.append(about);
  if (!active) {
    const open = member.pin ? () => askMemberPin(member) : () => select(member, '');
    const actions = node('div', 'actions');
    actions.append(button(member.pin ? 'Ouvrir avec le code PIN' : 'Ouvrir', open, 'gold'));
    row.append(actions);
  }
  return row;
}

// The core stops playback and swaps the preferences; the shell then starts again as the new
// member, with the member's name in the account pill.
async function select(member, pin) {
  await api(METHODS.familySelect, { id: member.id, pin });
  closeModal();
  updateSummary(await api(METHODS.boot));
  enter();
}

// A wrong code is the core's to count: its refusal shows as a toast and the form stays for
// another try.
function askMemberPin(member) {
  const body = modal(`Code PIN · ${member.name}`);
  const form = node('form', 'dialog-form');
  form.noValidate = true;
  const field = memberPinField('memberPin', 'Code PIN', true);
  const error = errorLine();
  const submit = node('button', 'gold', 'Ouvrir le profil');
  submit.type = 'submit';
  form.append(field.label, field.input, error, submit);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    if (!checkForm(form, error)) return;
    submitOnce(submit, async () => {
      try {
        await select(member, field.input.value);
      } catch (failure) {
        field.input.select();
        throw failure;
      }
    });
  });
  body.append(form);
  field.input.focus();
}

function newMember() {
  const body = modal('Nouveau profil familial');
  const form = node('form', 'dialog-form');
  form.noValidate = true;
  const nameLabel = node('label', null, 'Prénom ou nom du profil');
  const name = node('input');
  name.id = 'memberName';
  name.type = 'text';
  name.required = true;
  limitCharacters(name, NAME_MAX);
  name.autocomplete = 'off';
  name.dataset.missing = 'Saisissez le prénom ou le nom du profil.';
  nameLabel.htmlFor = name.id;
  const pin = memberPinField('memberNewPin', 'Code PIN du profil (facultatif, 4 à 8 chiffres)', false);
  const error = errorLine();
  const submit = node('button', 'gold', 'Créer le profil');
  submit.type = 'submit';
  form.append(nameLabel, name, pin.label, pin.input, error, submit);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    if (!checkForm(form, error)) return;
    submitOnce(submit, () => create(name.value, pin.input.value));
  });
  body.append(form);
  name.focus();
}

// The new member is stored before the synchronisation runs: a panel out of reach delays its
// publication to the other devices, it does not undo it, so the list shows it either way.
async function create(name, pin) {
  await api(METHODS.familyCreate, { name, pin });
  let failure = null;
  try {
    await busy(synchronise, 'Synchronisation…');
  } catch (error) {
    failure = error;
  }
  await family();
  if (failure) throw failure;
}

async function syncNow() {
  await busy(synchronise, 'Synchronisation…');
  // A synchronisation can rename the active member; the pill follows.
  updateSummary(await api(METHODS.boot));
  toast(SYNCED);
}

export function familyCard() {
  const section = card(
    'Famille et synchronisation',
    'Chaque membre possède ses favoris et ses reprises. Connectez les appareils au même compte et à la même gamme.',
  );
  section.actions.append(
    button('Choisir ou créer un profil', family, 'gold'),
    button('Synchroniser maintenant', syncNow),
    button('Mes rappels de programmes', reminderList),
  );
  return section;
}

// Runs a form's action with its button disabled, so that a double press sends it once; failures
// show as toasts.
async function submitOnce(submit, action) {
  submit.disabled = true;
  try {
    await safe(action);
  } finally {
    submit.disabled = false;
  }
}

function memberPinField(id, label, required) {
  return pinField({
    id,
    label,
    required,
    missing: 'Saisissez le code PIN du profil.',
    invalid: 'Le code PIN compte 4 à 8 chiffres, sans lettre ni espace.',
  });
}

// The account pill names the member watching; pressing it offers the other members.
export function installFamilyChoice() {
  $('accountBadge').addEventListener('click', () => safe(family));
}
