// The audio and subtitle choice for what plays. The core does not say which track is on, so each
// selector starts on a prompt rather than on a guess.
import { api } from '../core/api.js';
import { modal } from '../core/dialogs.js';
import { node } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';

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

function entry(track) {
  const name = typeof track.name === 'string' ? track.name.trim() : '';
  return { id: track.id, label: name || `Piste ${track.id}` };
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
      options: audio.map((track) => (track.id === OFF ? { id: OFF, label: 'Désactivé' } : entry(track))),
      empty: !audio.some((track) => track.id !== OFF),
    },
    {
      kind: 'subtitles',
      title: 'Sous-titres',
      options: [{ id: OFF, label: 'Désactivés' }, ...subtitles.map(entry)],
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
