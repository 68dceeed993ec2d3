// The panel's messages and maintenance notices for the open account, asked again every 30 s
// together with the synchronisation. Background calls never show their failures.
import { api } from '../core/api.js';
import { toast } from '../core/feedback.js';
import { dateTime, listOf } from '../core/format.js';
import { profile } from '../core/summary.js';
import { onEnter } from './navigation.js';
import { METHODS } from '../core/methods.js';
import { synchroniseQuietly } from '../core/sync.js';

const REFRESH_MS = 30000;
const shown = new Set();

// Shown once in the page's life.
function firstTime(key) {
  if (shown.has(key)) return false;
  shown.add(key);
  return true;
}

export async function refresh() {
  let answer;
  try {
    answer = await api(METHODS.experience);
  } catch {
    return;
  }
  for (const message of listOf(answer, 'messages')) {
    if (message && typeof message === 'object' && firstTime(`message:${message.id}`)) {
      toast(`${message.title || ''} · ${message.body || ''}`);
    }
  }
  const maintenance = (answer && answer.maintenance) || {};
  if (maintenance.active === true) {
    if (maintenance.message) toast(maintenance.message);
    return;
  }
  const [next] = Array.isArray(maintenance.upcoming) ? maintenance.upcoming : [];
  if (next && firstTime(`maintenance:${next.id}`)) {
    toast(`Maintenance prévue : ${dateTime(next.start)} · ${next.message || ''}`);
  }
}

async function periodicRefresh() {
  if (profile()) await refresh();
  synchroniseQuietly();
}

export function startExperienceRefresh() {
  onEnter(refresh);
  setInterval(periodicRefresh, REFRESH_MS);
}
