// When the full-screen controls hide: only in full screen with media, while nothing holds them
// (pause, end, error, an open dialog, a pressed pointer), after `delay` ms without activity.
// Pure: the page reacts through `onChange(hidden)`; clock and timers are options so that tests drive
// them.
const DELAY_MS = 5000;

function standardClock() {
  return performance.now();
}

// conditions: { full, media, paused, ended, error, dialog }, each read as a flag.
export function create(options) {
  const settings = options || {};
  const onChange = settings.onChange;
  if (typeof onChange !== 'function') throw new TypeError('create needs onChange(hidden)');
  const now = settings.now || standardClock;
  const schedule = settings.schedule || ((fn, ms) => setTimeout(fn, ms));
  const cancelTimer = settings.cancel || ((id) => clearTimeout(id));
  const delay = settings.delay ?? DELAY_MS;

  let hidden = false;
  let timer = null;
  let lastActivity = now();
  let active = false;
  let blocked = false;
  let held = false;

  function setHidden(value) {
    if (hidden === value) return;
    hidden = value;
    onChange(hidden);
  }

  function cancel() {
    if (timer === null) return;
    cancelTimer(timer);
    timer = null;
  }

  function mayHide() {
    return active && !blocked && !held;
  }

  function remaining() {
    return delay - (now() - lastActivity);
  }

  function arm() {
    cancel();
    if (!mayHide()) return;
    timer = schedule(check, Math.max(0, remaining()));
  }

  function check() {
    timer = null;
    if (!mayHide()) return;
    // A timer may fire before the clock says the delay is over.
    if (remaining() > 0) arm();
    else setHidden(true);
  }

  function activity() {
    lastActivity = now();
    setHidden(false);
    arm();
  }

  function update(conditions) {
    const given = conditions || {};
    const nowActive = Boolean(given.full && given.media);
    const nowBlocked = Boolean(given.paused || given.ended || given.error || given.dialog);
    const changed = nowActive !== active || nowBlocked !== blocked;
    active = nowActive;
    blocked = nowBlocked;
    if (!active || blocked) {
      cancel();
      setHidden(false);
    } else if (changed) {
      activity();
    }
  }

  function hold(flag) {
    held = Boolean(flag);
    activity();
  }

  function destroy() {
    active = false;
    cancel();
    setHidden(false);
  }

  return { update, activity, hold, destroy, isHidden: () => hidden };
}
