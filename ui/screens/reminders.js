// Programme reminders: the dialog that sets one from the guide or the day's programmes, the list
// of those to come, and the check that announces them while the program is open.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { button, toast } from '../core/feedback.js';
import { dateTime } from '../core/format.js';
import { profile } from '../core/summary.js';
import { registerOpener } from '../views/handover.js';
import { METHODS } from '../core/methods.js';

const CHECK_MS = 15000;
const MINUTES = [0, 5, 10, 15];

function minutesLabel(minutes) {
  return minutes === 0 ? 'Au début du programme' : `Prévenir ${minutes} minutes avant`;
}

// Asked once, before the first reminder: a refusal only leaves the page's own note.
async function askNotifications() {
  if (!('Notification' in window) || Notification.permission !== 'default') return;
  try {
    await Notification.requestPermission();
  } catch {
    // The reminder is saved all the same.
  }
}

export function reminder(channel, event) {
  const body = modal('Rappel de programme');
  body.append(
    node('h3', 'reminder-title', event.title || ''),
    node('p', 'muted', `${channel.name || ''} · ${dateTime(event.start)}`),
  );
  const choice = node('select', 'reminder-minutes');
  choice.setAttribute('aria-label', 'Moment du rappel');
  for (const minutes of MINUTES) {
    const option = node('option', null, minutesLabel(minutes));
    option.value = String(minutes);
    choice.append(option);
  }
  const save = button(
    'Enregistrer le rappel',
    async () => {
      await askNotifications();
      await api(METHODS.remindersSave, {
        channel: { id: channel.id, name: channel.name },
        event: { title: event.title, start: event.start, end: event.end },
        minutes: Number(choice.value),
      });
      closeModal();
      toast('Rappel enregistré. Gardez le lecteur ouvert pour recevoir l’alerte.');
    },
    'gold',
  );
  const actions = node('div', 'dialog-actions');
  actions.append(save);
  body.append(choice, actions);
}

export async function reminderList() {
  const reminders = await api(METHODS.remindersList);
  const body = modal('Mes rappels de programmes');
  const list = Array.isArray(reminders) ? reminders : [];
  if (list.length === 0) {
    body.append(node('p', 'muted', 'Aucun rappel à venir. Choisissez un programme futur dans le guide TV.'));
    return;
  }
  for (const item of list) {
    const event = item.event || {};
    const row = node('div', 'account-row reminder-row');
    row.append(
      node('span', null, `${event.title || ''} · ${dateTime(event.start)}`),
      button('Supprimer', async () => {
        await api(METHODS.remindersDelete, { id: item.id });
        await reminderList();
      }),
    );
    body.append(row);
  }
}

function announce(due) {
  const title = (due.event && due.event.title) || '';
  const channel = (due.channel && due.channel.name) || '';
  toast(`Rappel · ${title} · ${channel}`);
  if ('Notification' in window && Notification.permission === 'granted') {
    new Notification(`VORNEX · ${title}`, { body: channel, icon: 'app-icon.png', tag: String(due.id) });
  }
}

let checking = false;

// A background check: it never shows its own failures.
async function checkReminders() {
  if (checking || !profile()) return;
  checking = true;
  try {
    const due = await api(METHODS.remindersDue);
    for (const item of Array.isArray(due) ? due : []) announce(item);
  } catch {
    // The next check asks again.
  } finally {
    checking = false;
  }
}

export function installReminders() {
  registerOpener('reminder', reminder);
  setInterval(checkReminders, CHECK_MS);
}
