// The guide track of a channel row and the time header above the rows.
import { clear, node } from '../core/dom.js';
import { hour, nowSeconds, span } from '../core/format.js';
import { guideCells, timelineMarks } from './guide-window.js';
import { safe } from '../core/feedback.js';
import { currentPage } from '../core/page.js';
import { start } from '../player/player.js';
import { openReminder } from './handover.js';

export function drawGuide(track, entries, channel) {
  const now = nowSeconds();
  const cells = guideCells(entries, now);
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
      cell.append(node('strong', null, entry.title || ''), node('span', null, span(entry)));
      const action = cellAction(entry, channel, now);
      if (action) {
        cell.classList.add('actionable');
        cell.addEventListener('click', (event) => {
          event.stopPropagation();
          safe(action);
        });
      }
      return cell;
    }),
  );
}

// On the Replay page a programme with a recording plays; a programme to come sets a reminder.
function cellAction(entry, channel, now) {
  if (currentPage() === 'replay' && entry.replay) return () => start(channel, true, { event: entry.id });
  if (entry.start > now && openReminder()) return () => openReminder()(channel, entry);
  return null;
}

export function drawTimeline() {
  const box = clear('timeline');
  if (!box) return;
  for (const mark of timelineMarks(nowSeconds())) box.append(node('span', null, hour(mark)));
}

export function guideFailed(track) {
  track.replaceChildren(node('p', 'guide-empty', 'Guide indisponible'));
}

