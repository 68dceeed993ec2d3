// "Recherche": one query through the four sections by title.
import { api } from '../core/api.js';
import { $, node } from '../core/dom.js';
import { busy, safe } from '../core/feedback.js';
import { grouped } from '../core/format.js';
import { CATALOGUE_PAGES, PAGE_NAMES } from '../core/constants.js';
import { pageGeneration } from '../core/page.js';
import { checkForm } from '../core/validation.js';
import { errorLine } from '../core/dialogs.js';
import { tileSection } from '../views/result-tile.js';
import { METHODS } from '../core/methods.js';

const LIMIT = 160;

export function searchPage() {
  const form = node('form', 'search-form');
  form.noValidate = true;
  const field = node('input');
  field.type = 'search';
  field.id = 'searchQuery';
  field.required = true;
  field.placeholder = 'Rechercher dans les chaînes, le Replay, les films et les séries';
  field.setAttribute('aria-label', field.placeholder);
  field.dataset.missing = 'Saisissez un titre à rechercher.';
  const submit = node('button', 'gold', 'Rechercher');
  submit.type = 'submit';
  const error = errorLine();
  const results = node('div', 'results');
  form.append(field, submit, error);
  $('otherPage').replaceChildren(
    form,
    node('p', 'page-intro', 'Recherche par titre dans les quatre rubriques. Le filtre Acteur et Année se trouve dans Films et Séries.'),
    results,
  );
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    error.textContent = '';
    if (!checkForm(form, error)) return;
    safe(() => search(field.value.trim(), results));
  });
  field.focus();
}

async function search(query, results) {
  const generation = pageGeneration();
  results.replaceChildren();
  await busy(async () => {
    for (const kind of CATALOGUE_PAGES) {
      const answer = await api(METHODS.catalog, { kind, folder: 'all', query, offset: 0, limit: LIMIT });
      if (generation !== pageGeneration()) return;
      const items = Array.isArray(answer && answer.items) ? answer.items : [];
      const count = Number(answer && answer.count) || 0;
      const section = tileSection(`${PAGE_NAMES[kind]} · ${grouped(count)}`, items);
      if (count > LIMIT) section.append(node('p', 'muted', 'Affinez votre recherche pour voir davantage de résultats.'));
      results.append(section);
    }
  }, 'Recherche dans vos catalogues…');
}
