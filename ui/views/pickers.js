// The replay picker of a channel and the episode picker of a series.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { busy, button } from '../core/feedback.js';
import { date, hour } from '../core/format.js';
import { selectItem } from '../core/playing.js';
import { guide } from './guide-queue.js';
import { start, startCatchUp } from '../player/player.js';
import { METHODS } from '../core/methods.js';
import { arrowColumn } from '../core/keys.js';

export async function replay(channel) {
  selectItem(channel);
  const entries = await guide(channel.id);
  const recorded = entries.filter((entry) => entry && entry.replay).sort((a, b) => b.start - a.start);
  const body = modal(`Replay · ${channel.name}`);
  if (recorded.length === 0) {
    body.append(node('p', 'muted', 'Aucun programme en Replay communiqué par le fournisseur.'));
    return;
  }
  const list = node('div', 'picker-list');
  for (const entry of recorded) {
    const choice = button(`${hour(entry.start)} · ${entry.title || ''}`, () => {
      closeModal();
      return startCatchUp(channel, entry);
    });
    choice.append(node('span', 'muted', date(entry.start)));
    list.append(choice);
  }
  arrowColumn(list);
  body.append(list);
}

export async function episodes(series) {
  selectItem(series);
  const answer = await busy(() => api(METHODS.episodes, { id: series.id }));
  const list = Array.isArray(answer && answer.episodes) ? answer.episodes : [];
  const body = modal(series.name);
  if (list.length === 0) {
    body.append(node('p', 'muted', 'Aucun épisode disponible.'));
    return;
  }
  const rows = node('div', 'picker-list');
  let season = null;
  for (const episode of list) {
    if (episode.season !== season) {
      season = episode.season;
      rows.append(node('h3', 'picker-season', `Saison ${season}`));
    }
    const choice = button(`Épisode ${episode.number} · ${episode.title || ''}`, () => {
      closeModal();
      const item = {
        id: episode.id,
        name: episode.title || series.name,
        kind: 'series',
        image: series.image,
        series: series.name,
        season: episode.season,
        number: episode.number,
      };
      return start(item, true, { series_id: series.id });
    });
    if (episode.duration) choice.append(node('span', 'muted', episode.duration));
    rows.append(choice);
  }
  arrowColumn(rows);
  body.append(rows);
}
