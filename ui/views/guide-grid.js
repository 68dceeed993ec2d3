// The guide track of a channel row and the time header above the rows. The arrows move along a
// row's programmes; past the last one shown, the whole grid moves on by half an hour.
import { clear, node } from '../core/dom.js';
import { hour, nowSeconds, span } from '../core/format.js';
import { HALF_HOUR, WINDOW, guideCells, timelineMarks, windowStart } from './guide-window.js';
import { safe } from '../core/feedback.js';
import { currentPage } from '../core/page.js';
import { startCatchUp } from '../player/player.js';
import { openReminder } from './handover.js';
import { showProgrammeEntry } from './hero.js';

// Half hours the grid is moved past the current one; a day at most.
const MAX_SHIFT = 48;
let shift = 0;
const drawn = new WeakMap();
// The time a move to another row lands on, kept while the list moves the focus there.
let landing = null;

function shownFrom(now) {
  return windowStart(now) + shift * HALF_HOUR;
}

export function drawGuide(track, entries, channel) {
  drawn.set(track, { entries, channel });
  const now = nowSeconds();
  const cells = guideCells(entries, now, shownFrom(now));
  if (cells.length === 0) {
    track.replaceChildren(node('p', 'guide-empty', 'Programme non communiqué'));
    return;
  }
  track.replaceChildren(
    ...cells.map(({ entry, left, width, now: onAir }) => {
      const cell = node('div', onAir ? 'guide-cell now' : 'guide-cell');
      cell.style.left = `${left}%`;
      cell.style.width = `${width}%`;
      cell.title = entry.title || '';
      cell.tabIndex = -1;
      cell.dataset.start = String(entry.start);
      cell.dataset.end = String(entry.end);
      cell.append(node('strong', null, entry.title || ''), node('span', null, span(entry)));
      const action = cellAction(entry, channel, now);
      if (action) {
        cell.classList.add('actionable');
        cell.addEventListener('click', (event) => {
          event.stopPropagation();
          safe(action);
        });
      }
      cell.addEventListener('keydown', (event) => cellKey(event, track, cell, entry, action));
      cell.addEventListener('focus', () => showProgrammeEntry(channel, entry));
      return cell;
    }),
  );
}

// On the Replay page a programme with a recording plays; a programme to come sets a reminder.
function cellAction(entry, channel, now) {
  if (currentPage() === 'replay' && entry.replay) return () => startCatchUp(channel, entry);
  if (entry.start > now && openReminder()) return () => openReminder()(channel, entry);
  return null;
}

export function drawTimeline() {
  const box = clear('timeline');
  if (!box) return;
  for (const mark of timelineMarks(shownFrom(nowSeconds()))) box.append(node('span', null, hour(mark)));
}

export function guideFailed(track) {
  track.replaceChildren(node('p', 'guide-empty', 'Guide indisponible'));
}

// Every row drawn follows the grid's new window.
function moveWindow(steps) {
  const next = Math.min(MAX_SHIFT, Math.max(0, shift + steps));
  if (next === shift) return false;
  shift = next;
  drawTimeline();
  for (const track of document.querySelectorAll('.guide-track')) {
    const row = drawn.get(track);
    if (row) drawGuide(track, row.entries, row.channel);
  }
  return true;
}

// A new page or list starts at the current half hour.
export function resetGuideWindow() {
  landing = null;
  moveWindow(-shift);
}

function cellAt(track, time) {
  const cells = [...track.querySelectorAll('.guide-cell')];
  return cells.find((cell) => Number(cell.dataset.start) <= time && time < Number(cell.dataset.end)) || null;
}

// The focus on the row's programme at `time`, else on its first.
export function focusGuide(track, time = nowSeconds()) {
  const target = cellAt(track, Math.max(time, shownFrom(nowSeconds()))) || track.querySelector('.guide-cell');
  if (!target) return false;
  target.focus();
  return true;
}

// A row reached by Up or Down from a programme focuses the programme at the same time.
export function landOnGuide(track) {
  if (landing === null) return false;
  const time = landing;
  landing = null;
  return focusGuide(track, time);
}

function cellKey(event, track, cell, entry, action) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const row = track.closest('.channel-row');
  if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
    landing = Math.max(entry.start, shownFrom(nowSeconds()));
    return;  // the list moves to the next row
  }
  if (event.key === 'Enter') {
    event.preventDefault();
    event.stopPropagation();
    if (action) safe(action);
    else row.click();
    return;
  }
  if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
  event.preventDefault();
  event.stopPropagation();
  const forward = event.key === 'ArrowRight';
  const sibling = forward ? cell.nextElementSibling : cell.previousElementSibling;
  if (sibling) {
    const start = Number(sibling.dataset.start);
    if (forward || shift === 0 || start >= shownFrom(nowSeconds())) sibling.focus();
    else {
      // Back onto a programme the moved grid cuts: the grid moves back to where it starts.
      while (start < shownFrom(nowSeconds()) && moveWindow(-1));
      focusGuide(track, start);
    }
    return;
  }
  const { entries } = drawn.get(track) || { entries: [] };
  const windowEnd = shownFrom(nowSeconds()) + WINDOW;
  if (forward) {
    const later = entries.filter((other) => other.start >= entry.end).sort((a, b) => a.start - b.start)[0];
    if (!later) return;
    while (later.start >= shownFrom(nowSeconds()) + WINDOW && moveWindow(1));
    focusGuide(track, later.start);
  } else if (shift > 0 && entry.start < windowEnd) {
    moveWindow(-1);
    focusGuide(track, entry.start - 1);
  } else {
    row.focus();
  }
}
