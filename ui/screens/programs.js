// "Programmes du jour": the day's programmes of the French and Belgian channels, by start time.
import { api } from '../core/api.js';
import { $, image, node } from '../core/dom.js';
import { busy, safe, toast } from '../core/feedback.js';
import { localDay, nowSeconds, span } from '../core/format.js';
import { pageGeneration } from '../core/page.js';
import { openReminder } from '../views/handover.js';
import { start, startCatchUp } from '../player/player.js';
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

// The days a provider's guide covers around today: the past week for catch-up, and the next days.
const DAYS_BEFORE = 7;
const DAYS_AFTER = 3;

// The day choice, in French whatever the system's language (a date field would follow it).
function dayChoice() {
  const day = node('select');
  day.id = 'programsDay';
  const today = new Date();
  for (let offset = -DAYS_BEFORE; offset <= DAYS_AFTER; offset += 1) {
    const at = new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset, 12);
    const name = at.toLocaleDateString('fr-FR', { weekday: 'long', day: 'numeric', month: 'long' });
    const relative = { '-1': 'Hier', 0: 'Aujourd’hui', 1: 'Demain' }[offset];
    const option = node('option', null, relative ? `${relative} · ${name}` : name.charAt(0).toUpperCase() + name.slice(1));
    option.value = localDay(at);
    day.append(option);
  }
  day.value = localDay();
  return day;
}

export function programsPage() {
  const form = node('form', 'programs-form');
  const day = dayChoice();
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
  // The filters stay in view; only the programmes scroll.
  const page = node('div', 'programs-page');
  page.append(
    form,
    node('p', 'page-intro', 'Informations du guide TV de votre fournisseur. Seules les chaînes reconnues France et Belgique sont incluses.'),
    rows,
  );
  $('otherPage').replaceChildren(page);
  const filter = () => ({ date: day.value, country: country.value, query: query.value.trim(), sports: sports.checked });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    safe(() => show(filter(), rows));
  });
  // Today's programmes show at once; "Afficher" applies other filters.
  safe(() => show(filter(), rows));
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
  const now = nowSeconds();
  rows.replaceChildren(...list.map((entry) => programmeRow(entry, now)));
  // The list opens on what is on air now, the programmes already over above it.
  const current = [...rows.children].find((row) => Number(row.dataset.end) > now);
  if (current && filter.date === localDay()) rows.scrollTop = current.offsetTop;
}

function programmeRow({ channel, country, event }, now) {
  const row = node('button', 'programme-row');
  row.type = 'button';
  row.dataset.end = String(event.end);
  const onAir = event.start <= now && now < event.end;
  row.classList.toggle('on-air', onAir);
  row.classList.toggle('ended', event.end <= now);
  const text = node('span', 'programme-text');
  text.append(node('strong', null, event.title || ''), node('span', 'muted', `${channel.name} · ${country}`));
  const mark = onAir ? node('span', 'programme-mark live', 'En direct') : event.end <= now && event.replay ? node('span', 'programme-mark', 'Replay') : null;
  row.append(node('span', 'programme-hour', span(event)), image(channel.image, ''), text);
  if (mark) row.append(mark);
  row.addEventListener('click', () => safe(() => choose(channel, event)));
  return row;
}

function choose(channel, event) {
  const now = nowSeconds();
  if (event.end <= now && event.replay) return startCatchUp({ ...channel, kind: 'replay' }, event);
  if (event.start <= now && now < event.end) return start(channel, true);
  const remind = openReminder();
  if (event.start > now && remind) return remind(channel, event);
  toast('Ce programme n’est pas disponible en Replay.');
  return undefined;
}
