// "Programmes du jour": the day's programmes of the French and Belgian channels, by start time.
import { api } from '../core/api.js';
import { $, image, node } from '../core/dom.js';
import { busy, safe, toast } from '../core/feedback.js';
import { hour, localDay, nowSeconds } from '../core/format.js';
import { pageGeneration } from '../core/page.js';
import { openReminder } from '../views/handover.js';
import { start } from '../player/player.js';
import { METHODS } from '../core/methods.js';

const COUNTRIES = [
  ['', 'France et Belgique'],
  ['FR', 'France'],
  ['BE', 'Belgique'],
];

function labelled(text, control) {
  const label = node('label', 'field');
  label.append(node('span', null, text), control);
  return label;
}

export function programsPage() {
  const form = node('form', 'programs-form');
  const day = node('input');
  day.type = 'date';
  day.value = localDay();
  const country = node('select');
  for (const [value, name] of COUNTRIES) {
    const option = node('option', null, name);
    option.value = value;
    country.append(option);
  }
  const query = node('input');
  query.type = 'search';
  const sports = node('input');
  sports.type = 'checkbox';
  const sportsLabel = node('label', 'check');
  sportsLabel.append(sports, node('span', null, 'Sports'));
  const submit = node('button', 'gold', 'Afficher');
  submit.type = 'submit';
  form.append(labelled('Date', day), labelled('Pays', country), labelled('Programme ou chaîne', query), sportsLabel, submit);
  const rows = node('div', 'programme-rows');
  $('otherPage').replaceChildren(
    form,
    node('p', 'page-intro', 'Informations du guide TV de votre fournisseur. Seules les chaînes reconnues France et Belgique sont incluses.'),
    rows,
  );
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const filter = { date: day.value, country: country.value, query: query.value.trim(), sports: sports.checked };
    safe(() => show(filter, rows));
  });
}

async function show(filter, rows) {
  const generation = pageGeneration();
  const answer = await busy(() => api(METHODS.programs, filter), 'Lecture du guide France et Belgique…');
  if (generation !== pageGeneration()) return;
  const list = Array.isArray(answer) ? answer : [];
  if (list.length === 0) {
    rows.replaceChildren(node('p', 'muted', 'Aucun programme communiqué pour ces filtres.'));
    return;
  }
  rows.replaceChildren(...list.map(programmeRow));
}

function programmeRow({ channel, country, event }) {
  const row = node('button', 'programme-row');
  row.type = 'button';
  const text = node('span', 'programme-text');
  text.append(node('strong', null, event.title || ''), node('span', 'muted', `${channel.name} · ${country}`));
  row.append(node('span', 'programme-hour', hour(event.start)), image(channel.image, ''), text);
  row.addEventListener('click', () => safe(() => choose(channel, event)));
  return row;
}

function choose(channel, event) {
  const now = nowSeconds();
  if (event.end <= now && event.replay) return start({ ...channel, kind: 'replay' }, true, { event: event.id });
  if (event.start <= now && now < event.end) return start(channel, true);
  const remind = openReminder();
  if (event.start > now && remind) return remind(channel, event);
  toast('Ce programme n’est pas disponible en Replay.');
  return undefined;
}
