// Channel guides, one request per channel for as long as the map keeps it, four running at once.
// A request queued for a page the user has left resolves empty and leaves the map.
import { api } from '../core/api.js';
import { listOf } from '../core/format.js';
import { currentPage, pageGeneration } from '../core/page.js';
import { METHODS } from '../core/methods.js';

const RUNNING_MAX = 4;

let guides = new Map();
let queue = [];
let running = 0;

// A new account or an emptied catalogue cache asks every channel again.
export function forgetGuides() {
  guides = new Map();
}

export function guide(id) {
  const key = String(id);
  const known = guides.get(key);
  if (known) return known.promise;
  const job = { key, generation: pageGeneration(), kind: currentPage() === 'replay' ? 'replay' : 'live' };
  job.promise = new Promise((resolve, reject) => Object.assign(job, { resolve, reject }));
  guides.set(key, job);
  queue.push(job);
  pump();
  return job.promise;
}

function forget(job) {
  if (guides.get(job.key) === job) guides.delete(job.key);
}

// Settles the queued requests of pages left behind; the page change calls it at once.
export function dropStaleGuides() {
  const kept = [];
  for (const job of queue) {
    if (job.generation === pageGeneration()) {
      kept.push(job);
      continue;
    }
    forget(job);
    job.resolve([]);
  }
  queue = kept;
}

function pump() {
  dropStaleGuides();
  while (running < RUNNING_MAX && queue.length > 0) run(queue.shift());
}

async function run(job) {
  running += 1;
  try {
    const answer = await api(METHODS.guide, { id: job.key, kind: job.kind });
    job.resolve(listOf(answer, 'events'));
  } catch (error) {
    // Asked again the next time the channel shows.
    forget(job);
    job.reject(error);
  } finally {
    running -= 1;
    pump();
  }
}
