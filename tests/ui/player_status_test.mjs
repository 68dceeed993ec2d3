// What the player screen derives from the core's state answers, and where its jump buttons seek.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kindLabel, playerView, seekTarget } from '../../ui/player/status.js';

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
    [live.length, live.miniTime, live.seekDisabled, live.seekMax, live.returnLive],
    ['00:00', 'Direct', true, 1, false],
  );

  const seekableWithoutLength = playerView(film({ seekable: true, time: -40, length: 0 }));
  assert.equal(seekableWithoutLength.seekDisabled, true);
  assert.equal(seekableWithoutLength.seekValue, 0);
  assert.equal(seekableWithoutLength.position, '00:00');

  const nothing = playerView({ state: { playing: false } });
  assert.deepEqual([nothing.next, nothing.returnLive, nothing.countdown], [false, false, '']);
});

test('return to live only for a channel in the timeshift buffer; next episode and countdown', () => {
  const buffered = film({ playing: true, seekable: true, time: 4000, length: 9000 }, { kind: 'live' });
  assert.equal(playerView(buffered).returnLive, true);
  assert.equal(playerView({ ...buffered, kind: 'replay' }).returnLive, false);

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

test('kind labels, with anything else read as a plain playback', () => {
  const labels = ['live', 'replay', 'movie', 'series', 'trailer', undefined].map(kindLabel);
  assert.deepEqual(labels, ['Chaînes TV', 'Replay', 'Films', 'Séries', 'LECTURE', 'LECTURE']);
});
