// The entries of the track dialog built from what the core lists for the current media.
import test from 'node:test';
import assert from 'node:assert/strict';
import { trackOptions } from '../../ui/player/tracks.js';
import { trackLabel } from '../../ui/player/track-names.js';

function sections(tracks) {
  return Object.fromEntries(trackOptions(tracks).map((section) => [section.kind, section]));
}

function choices(tracks) {
  return Object.fromEntries(
    trackOptions(tracks).map(({ kind, title, options, empty }) => [kind, { title, options, empty }]),
  );
}

test('audio keeps every track with its off entry; subtitles lead with their own off entry', () => {
  const { audio, subtitles } = choices({
    audio: [
      { id: -1, name: 'Disable' },
      { id: 1, name: 'Français' },
      { id: 2, name: '' },
    ],
    subtitles: [
      { id: -1, name: 'Disable' },
      { id: 3, name: 'English' },
      { id: 4 },
    ],
  });
  assert.deepEqual(audio, {
    title: 'Langue audio',
    options: [
      { id: -1, label: 'Désactivé' },
      { id: 1, label: 'Français' },
      { id: 2, label: 'Piste 2' },
    ],
    empty: false,
  });
  assert.deepEqual(subtitles, {
    title: 'Sous-titres',
    options: [
      { id: -1, label: 'Désactivés' },
      { id: 3, label: 'Anglais' },
      { id: 4, label: 'Piste 4' },
    ],
    empty: false,
  });
});

test('a kind without a real track is marked empty, whatever the answer looks like', () => {
  const cases = [
    ['nothing listed yet', { audio: [], subtitles: [] }],
    ['only the off entries', { audio: [{ id: -1, name: 'Disable' }], subtitles: [{ id: -1, name: 'Disable' }] }],
    ['no answer', null],
    ['wrong shapes', { audio: 'x', subtitles: {} }],
  ];
  for (const [name, tracks] of cases) {
    const { audio, subtitles } = choices(tracks);
    assert.equal(audio.empty, true, name);
    assert.equal(subtitles.empty, true, name);
    assert.deepEqual(subtitles.options, [{ id: -1, label: 'Désactivés' }], name);
  }
});

test('tracks read in French by the language their name gives; two of one language show their number', () => {
  const cases = [
    ['English - [English]', 'Anglais'],
    ['Track 2 - [eng]', 'Anglais'],
    ['Dolby 5.1 [fra]', 'Français'],
    ['Deutsch', 'Allemand'],
    ['[es]', 'Espagnol'],
    ['Track 3', 'Piste 3'],
    ['Commentaire du réalisateur', 'Commentaire du réalisateur'],
    // A two-letter word alone is no language code.
    ['No comment', 'No comment'],
  ];
  for (const [name, label] of cases) assert.equal(trackLabel(name, 9), label, name);
  const { audio } = choices({ audio: [{ id: 1, name: 'English' }, { id: 2, name: 'eng' }, { id: 3, name: 'Français' }] });
  assert.deepEqual(audio.options.map((option) => option.label), ['Anglais · piste 1', 'Anglais · piste 2', 'Français']);
});

test('the track the player says is playing is the current entry, marked in the list', () => {
  const listed = {
    audio: [
      { id: -1, name: 'Disable' },
      { id: 1, name: 'English - [English]' },
      { id: 2, name: 'Français - [French]' },
    ],
    subtitles: [
      { id: -1, name: 'Disable' },
      { id: 3, name: 'Track 1 - [French]' },
    ],
  };
  const cases = [
    ['French audio, subtitles off', { audio_in_use: 2, subtitles_in_use: -1 }, [2, 'Français (en cours)'], [-1, 'Désactivés (en cours)']],
    ['audio off, subtitles on', { audio_in_use: -1, subtitles_in_use: 3 }, [-1, 'Désactivé (en cours)'], [3, 'Français (en cours)']],
    // A track the lists do not hold, or an answer without the field, marks nothing: the prompt stays.
    ['unknown ids', { audio_in_use: 7, subtitles_in_use: 4 }, [null, null], [null, null]],
    ['no field', {}, [null, null], [null, null]],
    ['an id as text', { audio_in_use: '2', subtitles_in_use: '3' }, [null, null], [null, null]],
  ];
  for (const [name, inUse, audioExpected, subtitlesExpected] of cases) {
    const answer = sections({ ...listed, ...inUse });
    for (const [kind, [current, label]] of [['audio', audioExpected], ['subtitles', subtitlesExpected]]) {
      const { options } = answer[kind];
      assert.equal(answer[kind].current, current, `${name}: ${kind}`);
      const marked = options.filter((entry) => entry.label.endsWith(' (en cours)'));
      assert.deepEqual(marked, current === null ? [] : [{ id: current, label }], `${name}: ${kind}`);
    }
  }
  // Without an off entry in the audio list, "off" in use has nothing to mark.
  assert.equal(sections({ audio: [{ id: 1, name: 'English' }], audio_in_use: -1 }).audio.current, null);
});

test('entries that cannot be sent back are left out, and a repeated id shows once', () => {
  const { audio } = choices({
    audio: [
      null,
      { name: 'sans id' },
      { id: '2', name: 'texte' },
      { id: 1.5 },
      { id: 7, name: '  ' },
      { id: 7, name: 'bis' },
    ],
  });
  assert.deepEqual(audio.options, [{ id: 7, label: 'Piste 7' }]);
});
