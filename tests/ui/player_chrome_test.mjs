// The full-screen controls' hiding policy, driven by a fake clock whose timers run when it advances.
import test from 'node:test';
import assert from 'node:assert/strict';
import { create } from '../../ui/player/player-chrome.js';

const PLAYING = { full: true, media: true, paused: false, ended: false, error: false, dialog: false };

function fakeClock() {
  let time = 0;
  let nextId = 1;
  const timers = new Map();
  return {
    now: () => time,
    schedule(fn, ms) {
      const id = nextId++;
      timers.set(id, { at: time + ms, fn });
      return id;
    },
    cancel(id) {
      timers.delete(id);
    },
    pending: () => timers.size,
    // Runs every timer due up to now + ms, in order, at its own time.
    advance(ms) {
      const end = time + ms;
      for (;;) {
        const due = [...timers].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        time = due[1].at;
        due[1].fn();
      }
      time = end;
    },
    // Runs the pending timers now, as a timer firing early would.
    fireEarly() {
      const all = [...timers.values()];
      timers.clear();
      for (const timer of all) timer.fn();
    },
  };
}

function setup(delay) {
  const clock = fakeClock();
  const changes = [];
  const chrome = create({
    onChange: (hidden) => changes.push(hidden),
    now: clock.now,
    schedule: clock.schedule,
    cancel: clock.cancel,
    delay,
  });
  return { clock, changes, chrome };
}

test('the controls hide after 5000 ms without activity, once, and come back on activity', () => {
  const { clock, changes, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(4999);
  assert.equal(chrome.isHidden(), false);
  clock.advance(1);
  assert.equal(chrome.isHidden(), true);
  clock.advance(20000);
  assert.deepEqual(changes, [true]);
  chrome.activity();
  assert.equal(chrome.isHidden(), false);
  chrome.activity();
  assert.deepEqual(changes, [true, false]);
  clock.advance(5000);
  assert.deepEqual(changes, [true, false, true]);
});

test('activity restarts the delay from its own moment', () => {
  const { clock, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(3000);
  chrome.activity();
  clock.advance(4999);
  assert.equal(chrome.isHidden(), false);
  clock.advance(1);
  assert.equal(chrome.isHidden(), true);
});

test('a check that fires before the delay is over waits for the remaining time', () => {
  const { clock, changes, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(3000);
  clock.fireEarly();
  assert.equal(chrome.isHidden(), false);
  assert.equal(clock.pending(), 1);
  clock.advance(1999);
  assert.equal(chrome.isHidden(), false);
  clock.advance(1);
  assert.deepEqual(changes, [true]);
});

test('the delay is an option', () => {
  const { clock, chrome } = setup(200);
  chrome.update(PLAYING);
  clock.advance(200);
  assert.equal(chrome.isHidden(), true);
});

test('the controls stay while paused, ended, failed, under a dialog, outside full screen or without media', () => {
  const cases = [
    { paused: true },
    { ended: true },
    { error: true },
    { dialog: true },
    { full: false },
    { media: false },
  ];
  for (const change of cases) {
    const { clock, changes, chrome } = setup();
    chrome.update(PLAYING);
    clock.advance(5000);
    assert.equal(chrome.isHidden(), true, JSON.stringify(change));
    chrome.update({ ...PLAYING, ...change });
    assert.equal(chrome.isHidden(), false, JSON.stringify(change));
    assert.equal(clock.pending(), 0, JSON.stringify(change));
    chrome.activity();
    clock.advance(60000);
    assert.deepEqual(changes, [true, false], JSON.stringify(change));
  }
});

test('leaving a blocked state counts as activity and hides again after the full delay', () => {
  const { clock, changes, chrome } = setup();
  chrome.update({ ...PLAYING, paused: true });
  clock.advance(60000);
  chrome.update(PLAYING);
  clock.advance(4999);
  assert.equal(chrome.isHidden(), false);
  clock.advance(1);
  assert.deepEqual(changes, [true]);
});

test('an update with nothing changed is not activity', () => {
  const { clock, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(4000);
  chrome.update({ ...PLAYING });
  clock.advance(1000);
  assert.equal(chrome.isHidden(), true);
  chrome.update({ ...PLAYING });
  assert.equal(chrome.isHidden(), true);
});

test('a held pointer keeps the controls; releasing it restarts the delay', () => {
  const { clock, changes, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(5000);
  chrome.hold(true);
  assert.equal(chrome.isHidden(), false);
  clock.advance(60000);
  assert.equal(chrome.isHidden(), false);
  chrome.activity();
  clock.advance(60000);
  assert.equal(chrome.isHidden(), false);
  chrome.hold(false);
  clock.advance(4999);
  assert.equal(chrome.isHidden(), false);
  clock.advance(1);
  assert.deepEqual(changes, [true, false, true]);
});

test('destroy shows the controls and leaves no timer behind', () => {
  const { clock, changes, chrome } = setup();
  chrome.update(PLAYING);
  clock.advance(5000);
  chrome.destroy();
  assert.equal(chrome.isHidden(), false);
  assert.equal(clock.pending(), 0);
  chrome.activity();
  clock.advance(60000);
  assert.deepEqual(changes, [true, false]);
});

test('create refuses to run without onChange', () => {
  assert.throws(() => create({}), TypeError);
  assert.throws(() => create(), TypeError);
});

test('without a clock or timers of its own it runs on the standard ones', async () => {
  const changes = [];
  const chrome = create({ onChange: (hidden) => changes.push(hidden), delay: 10 });
  chrome.update(PLAYING);
  for (let tries = 0; tries < 200 && changes.length === 0; tries++) await new Promise((done) => setTimeout(done, 10));
  assert.deepEqual(changes, [true]);
  chrome.destroy();
  assert.deepEqual(changes, [true, false]);
});
