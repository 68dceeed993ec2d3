// The audio and subtitle choice for what plays. Each selector shows the track the player says is
// playing, marked in the list too, so that it still shows while the viewer moves through it.
import { api } from '../core/api.js';
import { modal } from '../core/dialogs.js';
import { node } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';
import { trackLabel } from './track-names.js';

// The entry of each kind that switches it off.
const OFF = -1;
const NOT_STARTED = 'Les pistes apparaissent après le démarrage de la lecture.';
const IN_USE = ' (en cours)';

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

// The track in use among the entries, marked; null when the player names none of them.
function marked(options, inUse) {
  const current = options.some((entry) => entry.id === inUse) ? inUse : null;
  return {
    options: options.map((entry) => (entry.id === current ? { ...entry, label: entry.label + IN_USE } : entry)),
    current,
  };
}

// The two sections of the dialog from the answer of `player.tracks`: each choosable entry, the one
// playing, and whether the media has no track of that kind yet (libVLC lists them once playback
// started).
export function trackOptions(tracks) {
  const audio = trackList(tracks && tracks.audio);
  const subtitles = trackList(tracks && tracks.subtitles).filter((track) => track.id !== OFF);
  return [
    {
      kind: 'audio',
      title: 'Langue audio',
      ...marked(
        [
          ...(audio.some((track) => track.id === OFF) ? [{ id: OFF, label: 'Désactivé' }] : []),
          ...entries(audio.filter((track) => track.id !== OFF)),
        ],
        tracks && tracks.audio_in_use,
      ),
      empty: !audio.some((track) => track.id !== OFF),
    },
    {
      kind: 'subtitles',
      title: 'Sous-titres',
      ...marked([{ id: OFF, label: 'Désactivés' }, ...entries(subtitles)], tracks && tracks.subtitles_in_use),
      empty: subtitles.length === 0,
    },
  ];
}

function option(label, value) {
  const element = node('option', null, label);
  element.value = value;
  return element;
}

// The prompt stays first; it is the selector's value only while no track is known to play.
function fill(select, { options, current }) {
  const prompt = option('Choisir une piste…', '');
  prompt.disabled = true;
  const choices = options.map((entry) => option(entry.label, String(entry.id)));
  select.replaceChildren(prompt, ...choices);
  (choices[options.findIndex((entry) => entry.id === current)] || prompt).selected = true;
  select.disabled = options.length === 0;
}

// Shows again what the player says plays, in every selector of the dialog.
async function refresh(selects) {
  const sections = trackOptions(await api(METHODS.playerTracks));
  for (const section of sections) fill(selects[section.kind], section);
}

async function choose(kind, select, selects) {
  try {
    await api(METHODS.playerTrack, { kind, id: Number(select.value) });
  } catch (error) {
    // The refused track is not the one playing.
    await safe(() => refresh(selects));
    throw error;
  }
  toast('Piste sélectionnée.');
  await refresh(selects);
}

function trackSection(section, selects) {
  const element = node('section');
  const select = node('select');
  select.setAttribute('aria-label', section.title);
  fill(select, section);
  selects[section.kind] = select;
  select.addEventListener('change', () => safe(() => choose(section.kind, select, selects)));
  element.append(node('h3', null, section.title), select);
  if (section.empty) element.append(node('p', 'muted', NOT_STARTED));
  return element;
}

// Failures show as a toast with the core's message; nothing is left for the caller to report.
export async function openTracks() {
  await safe(async () => {
    const sections = trackOptions(await api(METHODS.playerTracks));
    const selects = {};
    const dialog = node('div', 'track-dialog');
    dialog.append(...sections.map((section) => trackSection(section, selects)));
    modal('Audio et sous-titres').append(dialog);
  });
}
