// Channel guides, one request per channel for as long as the map keeps it, four running at once.
// A request queued for a page the user has left resolves empty and leaves the map.
import { api } from '../core/api.js';
import { listOf } from '../core/format.js';
import { state } from '../core/state.js';

const RUNNING_MAX = 4;

export function guide(id) {
  const key = String(id);
  const known = state.guide.get(key);
  if (known) return known.promise;
  const job = { key, generation: state.generation, kind: state.page === 'replay' ? 'replay' : 'live' };
  job.promise = new Promise((resolve, reject) => Object.assign(job, { resolve, reject }));
  state.guide.set(key, job);
  state.guideQueue.push(job);
  pump();
  return job.promise;
}

function forget(job) {
  if (state.guide.get(job.key) === job) state.guide.delete(job.key);
}

// Settles the queued requests of pages left behind; the page change calls it at once.
export function dropStaleGuides() {
  const kept = [];
  for (const job of state.guideQueue) {
    if (job.generation === state.generation) {
      kept.push(job);
      continue;
    }
    forget(job);
    job.resolve([]);
  }
  state.guideQueue = kept;
}

function pump() {
  dropStaleGuides();
  while (state.guideActive < RUNNING_MAX && state.guideQueue.length > 0) run(state.guideQueue.shift());
}

async function run(job) {
  state.guideActive += 1;
  try {
    const answer = await api('guide', { id: job.key, kind: job.kind });
    job.resolve(listOf(answer, 'events'));
  } catch (error) {
    // Asked again the next time the channel shows.
    forget(job);
    job.reject(error);
  } finally {
    state.guideActive -= 1;
    pump();
  }
}
