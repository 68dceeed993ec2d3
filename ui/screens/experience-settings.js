// The settings cards of the panel's experience: the buffer choice and the sources of the title
// details.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { safe, toast } from '../core/feedback.js';
import { card } from '../views/cards.js';
import { METHODS } from '../core/methods.js';

const BUFFERS = [
  [0, 'Automatique · réglage du panel'],
  [500, 'Rapide · 0,5 seconde'],
  [1500, 'Équilibré · 1,5 seconde'],
  [3000, 'Stable · 3 secondes'],
  [5000, 'Renforcé · 5 secondes'],
  [10000, 'Connexion instable · 10 secondes'],
  [20000, 'Maximum · 20 secondes'],
];
const TMDB_HOME = 'https://www.themoviedb.org/';

export function bufferCard(values) {
  const section = card(
    'Mémoire tampon',
    'Une durée plus longue peut aider une connexion irrégulière. Le démarrage peut prendre plus de temps.',
  );
  const choice = node('select', 'buffer-choice');
  choice.setAttribute('aria-label', 'Mémoire tampon');
  for (const [value, label] of BUFFERS) {
    const option = node('option', null, label);
    option.value = String(value);
    choice.append(option);
  }
  choice.value = String(Number(values.buffer_ms) || 0);
  choice.addEventListener('change', () =>
    safe(async () => {
      await api(METHODS.bufferSave, { buffer_ms: Number(choice.value) });
      toast('Mémoire tampon enregistrée.');
    }),
  );
  section.actions.append(choice);
  return section;
}

export function aboutCard() {
  const section = card('À propos et sources', 'Enrichissement optionnel des fiches : TMDB.');
  const logo = node('img', 'source-logo');
  logo.src = 'tmdb-logo.svg';
  logo.alt = 'The Movie Database';
  logo.width = 110;
  section.querySelector('h3').after(logo);
  section.actions.before(
    node('small', 'muted', 'This product uses the TMDB API but is not endorsed or certified by TMDB.'),
  );
  // Followed outside the program, telling the site nothing of where it came from.
  const link = node('a', 'external-link', 'The Movie Database');
  link.href = TMDB_HOME;
  link.target = '_blank';
  link.rel = 'noreferrer noopener';
  link.referrerPolicy = 'no-referrer';
  section.actions.append(link);
  return section;
}
