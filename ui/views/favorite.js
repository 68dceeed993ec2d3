// Toggling a favourite from any view: the core keeps it, every view showing the item follows.
import { api } from '../core/api.js';
import { toast } from '../core/feedback.js';
import { METHODS } from '../core/methods.js';

const listeners = new Set();

export function onFavorite(listener) {
  listeners.add(listener);
}

export async function favorite(item) {
  const answer = await api(METHODS.favorite, { kind: item.kind, id: item.id });
  const on = typeof answer?.favorite === 'boolean' ? answer.favorite : !item.favorite;
  item.favorite = on;
  toast(on ? 'Ajouté aux favoris' : 'Retiré des favoris');
  for (const listener of listeners) listener(item);
}
