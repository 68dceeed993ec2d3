// The audio and subtitle choice for what plays. The core does not say which track is on: a
// selector shows the track chosen during this playback, else a prompt rather than a guess.
import { api } from '../core/api.js';
import { modal } from '../core/dialogs.js';
import { node } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';
import { playingItem } from '../core/playing.js';
import { trackLabel } from './track-names.js';

// The tracks chosen, by kind, for the playback they were chosen in.
let chosen = { playing: null };

// The entry of each kind that switches it off.
const OFF = -1;
const NOT_STARTED = 'Les pistes apparaissent après le démarrage de la lecture.';

function trackList(value) {
  if (!Array.isArray(value)) return [];
  const seen = new Set();
  return value.filter((track) => {
    const usable = track && Number.isInteger(track.id) && !seen.has(track.id);
    if (usable) seen.add(track.id);
    return usable;
  });
}

// Two tracks of one language tell themselves apart by their number.
function entries(tracks) {
  const labelled = tracks.map((track) => ({ id: track.id, label: trackLabel(track.name, track.id) }));
  const counts = new Map();
  for (const { label } of labelled) counts.set(label, (counts.get(label) || 0) + 1);
  return labelled.map((track) => (counts.get(track.label) > 1 ? { ...track, label: `${track.label} · piste ${track.id}` } : track));
}

// The two sections of the dialog from the answer of `player.tracks`: each choosable entry, and
// whether the media has no track of that kind yet (libVLC lists them once playback started).
export function trackOptions(tracks) {
  const audio = trackList(tracks && tracks.audio);
  const subtitles = trackList(tracks && tracks.subtitles).filter((track) => track.id !== OFF);
  return [
    {
      kind: 'audio',
      title: 'Langue audio',
      options: [
        ...(audio.some((track) => track.id === OFF) ? [{ id: OFF, label: 'Désactivé' }] : []),
        ...entries(audio.filter((track) => track.id !== OFF)),
      ],
      empty: !audio.some((track) => track.id !== OFF),
    },
    {
      kind: 'subtitles',
      title: 'Sous-titres',
      options: [{ id: OFF, label: 'Désactivés' }, ...entries(subtitles)],
      empty: subtitles.length === 0,
    },
  ];
}

function option(label, value) {
  const element = node('option', null, label);
  element.value = value;
  return element;
}

async function choose(kind, select) {
  try {
    await api(METHODS.playerTrack, { kind, id: Number(select.value) });
  } catch (error) {
    // Back to the prompt: the refused track is not the one playing.
    select.selectedIndex = 0;
    throw error;
  }
  if (chosen.playing !== playingItem()) chosen = { playing: playingItem() };
  chosen[kind] = select.value;
  toast('Piste sélectionnée.');
}

function trackSection({ kind, title, options, empty }) {
  const section = node('section');
  const select = node('select');
  select.setAttribute('aria-label', title);
  const prompt = option('Choisir une piste…', '');
  prompt.disabled = true;
  prompt.selected = true;
  select.append(prompt, ...options.map((entry) => option(entry.label, String(entry.id))));
  const inUse = chosen.playing === playingItem() ? chosen[kind] : undefined;
  if (options.some((entry) => String(entry.id) === inUse)) select.value = inUse;
  select.disabled = options.length === 0;
  select.addEventListener('change', () => safe(() => choose(kind, select)));
  section.append(node('h3', null, title), select);
  if (empty) section.append(node('p', 'muted', NOT_STARTED));
  return section;
}

// Failures show as a toast with the core's message; nothing is left for the caller to report.
export async function openTracks() {
  await safe(async () => {
    const sections = trackOptions(await api(METHODS.playerTracks));
    const dialog = node('div', 'track-dialog');
    dialog.append(...sections.map(trackSection));
    modal('Audio et sous-titres').append(dialog);
  });
}
