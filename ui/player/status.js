// What the player screen shows for one answer of `player.state`, and where the jump buttons go.
// The guide adds what the stream does not say: the programme of a catch-up (its length) and the one
// on air on a channel (its clock times). Pure: the page copies these values into its elements.
import { clock, date, hour, joined, span } from '../core/format.js';

const KIND_LABELS = { live: 'Chaînes TV', replay: 'Replay', movie: 'Films', series: 'Séries' };
const JUMP_MS = 30000;
const LIVE_MARGIN_MS = 2000;
// Behind the live edge by less than this is watching live: the buffer always lags a little.
const LIVE_SLACK_MS = 3000;

// A trailer, or anything else without a page of its own, reads "LECTURE".
export function kindLabel(kind) {
  return KIND_LABELS[kind] || 'LECTURE';
}

export function statusText(state) {
  if (state.error) return 'Lecture indisponible';
  if (state.paused) return 'En pause';
  if (state.playing) return 'En cours';
  return 'Chargement…';
}

function millis(value) {
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

// A catch-up programme's stream knows neither its length nor where it started: the guide does.
// `programme.offset` is where in the programme (ms) the stream was opened.
function catchUpTimes(state, programme) {
  const length = (programme.end - programme.start) * 1000;
  const time = Math.min(length, millis(programme.offset) + millis(state.time));
  return { time, length, seekable: length > 0 && programme.seekable === true };
}

// A channel: the clock times of the programme on air, or how far behind live the buffer plays.
function liveTimes(state, programme, now) {
  const behind = state.seekable ? Math.max(0, millis(state.length) - millis(state.time)) : 0;
  const delayed = behind > LIVE_SLACK_MS;
  const onAir = programme ? span(programme) : '';
  return {
    position: delayed ? `−${clock(behind)}` : programme ? hour(programme.start) : 'Direct',
    length: programme ? hour(programme.end) : 'Direct',
    miniTime: delayed ? `Différé −${clock(behind)}` : joined(['Direct', onAir]),
    returnLive: delayed,
    // Without a buffer the bar shows how far the programme has gone, and cannot be moved.
    progress: programme && !state.seekable ? { max: (programme.end - programme.start) * 1000, value: (now - programme.start) * 1000 } : null,
  };
}

// `answer` is the whole answer of `player.state`; without a playback it holds only `state`.
// `programme` is the guide's entry for what plays, if any; `now` in Unix seconds.
export function playerView(answer, programme = null, now = Date.now() / 1000) {
  const state = (answer && answer.state) || {};
  const kind = answer && answer.kind;
  const catchUp = kind === 'replay' && programme ? catchUpTimes(state, programme) : null;
  const time = catchUp ? catchUp.time : millis(state.time);
  const length = catchUp ? catchUp.length : millis(state.length);
  const seekable = catchUp ? catchUp.seekable : Boolean(state.seekable);
  const countdown = Number(answer && answer.countdown);
  const view = {
    status: statusText(state),
    pauseLabel: state.paused ? 'Lecture' : 'Pause',
    position: clock(time),
    length: clock(length),
    miniTime: length > 0 ? `${clock(time)} / ${clock(length)}` : 'Direct',
    seekDisabled: !seekable || length <= 0,
    seekMax: Math.max(1, length),
    seekValue: Math.max(0, time),
    next: Boolean(answer && answer.next),
    returnLive: false,
    countdown: Number.isFinite(countdown) && countdown >= 0 ? `Épisode suivant dans ${countdown} s` : '',
  };
  if (kind !== 'live') return view;
  // Only a channel running through the timeshift buffer has a live edge to return to.
  const live = liveTimes(state, programme, now);
  Object.assign(view, { position: live.position, length: live.length, miniTime: live.miniTime, returnLive: live.returnLive });
  if (live.progress) Object.assign(view, { seekMax: Math.max(1, live.progress.max), seekValue: Math.max(0, live.progress.value) });
  return view;
}

// The header of what plays: its title and the line beneath (the programme and its times, or the
// series, season and episode). `playing` is the page's item, `programme` the guide's entry if any.
export function headline(playing, programme) {
  if (!playing) return { title: '', when: '' };
  if (playing.kind === 'replay' && programme) {
    return { title: programme.title || playing.name, when: joined([programme.channel, date(programme.start), span(programme)]) };
  }
  if (playing.kind === 'live' && programme) return { title: playing.name, when: joined([programme.title, span(programme)]) };
  if (playing.kind === 'series' && playing.series) {
    const season = playing.season !== undefined && playing.season !== null ? `Saison ${playing.season}` : '';
    const episode = playing.number !== undefined && playing.number !== null ? `Épisode ${playing.number}` : '';
    return { title: playing.name, when: joined([playing.series, season, episode]) };
  }
  return { title: playing.name, when: '' };
}

// The position a jump button asks for, from the last state received (its times as the screen shows
// them); nothing for other actions.
export function seekTarget(action, last) {
  const time = millis(last && last.time);
  const length = millis(last && last.length);
  if (action === 'back') return Math.max(0, time - JUMP_MS);
  if (action === 'forward') return time + JUMP_MS;
  if (action === 'returnlive') return Math.max(0, length - LIVE_MARGIN_MS);
  return null;
}
