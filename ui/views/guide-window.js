// The guide grid's time window: from the current half hour, 5,400 seconds long. Pure.

export const HALF_HOUR = 1800;
export const WINDOW = 5400;

export function windowStart(now) {
  return now - (now % HALF_HOUR);
}

// The four marks of the time header: the window's start and the next three half hours.
export function timelineMarks(from) {
  const start = windowStart(from);
  return [0, 1, 2, 3].map((step) => start + step * HALF_HOUR);
}

// The entries overlapping the window from `start` (the current half hour unless the grid was moved),
// placed in percent of it; `now` marks the one on air.
export function guideCells(entries, now, start = windowStart(now)) {
  const end = start + WINDOW;
  const cells = [];
  for (const entry of entries || []) {
    const from = Number(entry && entry.start);
    const to = Number(entry && entry.end);
    if (!Number.isFinite(from) || !Number.isFinite(to) || to <= start || from >= end || to <= from) continue;
    const clippedFrom = Math.max(from, start);
    const clippedTo = Math.min(to, end);
    cells.push({
      entry,
      left: ((clippedFrom - start) / WINDOW) * 100,
      width: ((clippedTo - clippedFrom) / WINDOW) * 100,
      now: from <= now && now < to,
    });
  }
  return cells;
}

// The programme on air, else the next one to start.
export function currentOrNext(entries, now) {
  const list = (entries || []).filter((entry) => entry && Number.isFinite(Number(entry.start)));
  const onAir = list.find((entry) => entry.start <= now && now < entry.end);
  if (onAir) return onAir;
  const upcoming = list.filter((entry) => entry.start > now).sort((a, b) => a.start - b.start);
  return upcoming[0] || null;
}
