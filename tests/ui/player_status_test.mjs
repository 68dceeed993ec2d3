// What the player screen derives from the core's state answers, and where its jump buttons seek.
import test from 'node:test';
import assert from 'node:assert/strict';
import { headline, kindLabel, playerView, seekTarget } from '../../ui/player/status.js';
import { hour } from '../../ui/core/format.js';

const film = (state, extra = {}) => ({ state, title: 'Film', id: '7', kind: 'movie', next: false, countdown: -1, ...extra });

test('the status text follows error, then pause, then playing', () => {
  const cases = [
    [{ error: true, paused: true, playing: true }, 'Lecture indisponible'],
    [{ paused: true, playing: true }, 'En pause'],
    [{ playing: true }, 'En cours'],
    [{ ended: true }, 'Chargement…'],
    [{}, 'Chargement…'],
  ];
  for (const [state, status] of cases) assert.equal(playerView(film(state)).status, status, JSON.stringify(state));
  assert.equal(playerView(film({ paused: true })).pauseLabel, 'Lecture');
  assert.equal(playerView(film({ playing: true })).pauseLabel, 'Pause');
});

test('times, seek bar and mini time of a film, a plain live stream and an answer without playback', () => {
  const movie = playerView(film({ playing: true, seekable: true, time: 3725000, length: 7200000 }));
  assert.deepEqual(
    [movie.position, movie.length, movie.miniTime, movie.seekDisabled, movie.seekMax, movie.seekValue],
    ['1:02:05', '2:00:00', '1:02:05 / 2:00:00', false, 7200000, 3725000],
  );

  const live = playerView(film({ playing: true, seekable: false, time: 5000, length: -1 }, { kind: 'live' }));
  assert.deepEqual(
    [live.position, live.length, live.miniTime, live.seekDisabled, live.seekMax, live.returnLive],
    ['Direct', 'Direct', 'Direct', true, 1, false],
  );

  const seekableWithoutLength = playerView(film({ seekable: true, time: -40, length: 0 }));
  assert.equal(seekableWithoutLength.seekDisabled, true);
  assert.equal(seekableWithoutLength.seekValue, 0);
  assert.equal(seekableWithoutLength.position, '00:00');

  const nothing = playerView({ state: { playing: false } });
  assert.deepEqual([nothing.next, nothing.returnLive, nothing.countdown], [false, false, '']);
});

test('return to live only for a channel the buffer plays behind its live edge; next episode and countdown', () => {
  const buffered = film({ playing: true, seekable: true, time: 4000, length: 9000 }, { kind: 'live' });
  assert.equal(playerView(buffered).returnLive, true);
  assert.equal(playerView(buffered).miniTime, 'Différé −00:05');
  assert.equal(playerView({ ...buffered, kind: 'replay' }).returnLive, false);
  const atLive = film({ playing: true, seekable: true, time: 58000, length: 60000 }, { kind: 'live' });
  assert.equal(playerView(atLive).returnLive, false, 'two seconds behind is live');

  const episode = (countdown) => playerView(film({ ended: true }, { kind: 'series', next: true, countdown }));
  assert.equal(episode(-1).next, true);
  assert.equal(episode(-1).countdown, '');
  assert.equal(episode(10).countdown, 'Épisode suivant dans 10 s');
  assert.equal(episode(0).countdown, 'Épisode suivant dans 0 s');
  assert.equal(playerView(film({}, { countdown: undefined })).countdown, '');
});

test('jumps: 30 s back stops at 0, forward adds 30 s, return to live stays 2 s behind the edge', () => {
  const cases = [
    ['back', { time: 10000 }, 0],
    ['back', { time: 95000 }, 65000],
    ['forward', { time: 10000 }, 40000],
    ['returnlive', { time: 0, length: 1000 }, 0],
    ['returnlive', { time: 0, length: 60000 }, 58000],
    ['back', null, 0],
    ['pause', { time: 10000 }, null],
  ];
  for (const [action, last, target] of cases) assert.equal(seekTarget(action, last), target, `${action} ${JSON.stringify(last)}`);
});

// 20:00 to 21:30 on some day, in Unix seconds.
const EVENING = { title: 'Les Chemins de Provence', start: 1798484400, end: 1798489800, channel: 'Hexagone 1 HD' };

test('a catch-up programme takes its length from the guide and its position from where it was opened', () => {
  const replay = (state, programme) => playerView(film(state, { kind: 'replay' }), programme);
  const fromStart = replay({ playing: true, seekable: false, time: 65000, length: 0 }, { ...EVENING, offset: 0, seekable: true });
  assert.deepEqual(
    [fromStart.position, fromStart.length, fromStart.miniTime, fromStart.seekDisabled, fromStart.seekMax, fromStart.seekValue],
    ['01:05', '1:30:00', '01:05 / 1:30:00', false, 5400000, 65000],
  );
  const reopened = replay({ playing: true, time: 5000, length: 0 }, { ...EVENING, offset: 1800000, seekable: true });
  assert.deepEqual([reopened.position, reopened.seekValue], ['30:05', 1805000]);
  // Past its end the position stays at the end; without the guide's entry nothing is invented.
  assert.equal(replay({ time: 9000000 }, { ...EVENING, offset: 0, seekable: true }).position, '1:30:00');
  assert.deepEqual([replay({ time: 5000, length: 0 }, null).length, replay({ time: 5000, length: 0 }, null).seekDisabled], ['00:00', true]);
});

test('a channel shows the clock times of the programme on air and its progress', () => {
  const now = EVENING.start + 1800;
  const view = playerView(film({ playing: true, seekable: false, time: 4000, length: 0 }, { kind: 'live' }), EVENING, now);
  assert.deepEqual(
    [view.position, view.length, view.miniTime, view.seekDisabled, view.seekMax, view.seekValue, view.returnLive],
    [hour(EVENING.start), hour(EVENING.end), `Direct · ${hour(EVENING.start)} – ${hour(EVENING.end)}`, true, 5400000, 1800000, false],
  );
});

test('the header names the programme, its channel and times, or the series, season and episode', () => {
  const cases = [
    [{ kind: 'replay', name: 'Hexagone 1 HD' }, EVENING, EVENING.title, `Hexagone 1 HD · `],
    [{ kind: 'live', name: 'Hexagone 1 HD' }, EVENING, 'Hexagone 1 HD', `${EVENING.title} · ${hour(EVENING.start)} – ${hour(EVENING.end)}`],
    [{ kind: 'live', name: 'Hexagone 1 HD' }, null, 'Hexagone 1 HD', ''],
    [{ kind: 'series', name: 'Le retour', series: 'Les Quais', season: 2, number: 5 }, null, 'Le retour', 'Les Quais · Saison 2 · Épisode 5'],
    [{ kind: 'movie', name: 'Mistral' }, null, 'Mistral', ''],
  ];
  for (const [playing, programme, title, when] of cases) {
    const line = headline(playing, programme);
    assert.equal(line.title, title, JSON.stringify(playing));
    assert.ok(line.when.startsWith(when), `${line.when} after ${JSON.stringify(playing)}`);
  }
  assert.match(headline(cases[0][0], EVENING).when, /^Hexagone 1 HD · \d{1,2} \S+ \d{4} · \d\d:\d\d – \d\d:\d\d$/);
});

test('kind labels, with anything else read as a plain playback', () => {
  const labels = ['live', 'replay', 'movie', 'series', 'trailer', undefined].map(kindLabel);
  assert.deepEqual(labels, ['Chaînes TV', 'Replay', 'Films', 'Séries', 'LECTURE', 'LECTURE']);
});
