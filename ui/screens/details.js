// The details dialog of a movie or a series: its versions, what to do with it, then the sheet the
// core assembles from the provider and the panel.
import { api } from '../core/api.js';
import { $, node } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { joined } from '../core/format.js';
import { button, toast } from '../core/feedback.js';
import { start } from '../player/player.js';
import { favorite } from '../views/favorite.js';
import { registerOpener } from '../views/handover.js';
import { playTrailer } from '../views/hero.js';
import { episodes } from '../views/pickers.js';
import { chooseEpisodeForExternal, selectExternal } from './external.js';
import { METHODS } from '../core/methods.js';

export function installDetails() {
  registerOpener('details', (item) => details(item));
}

// `versions` is the list of the title first opened, kept when another version is chosen.
async function details(item, versions = item.versions) {
  const body = modal(item.name);
  const status = node('p', 'muted detail-status', 'Chargement de la fiche…');
  if (Array.isArray(versions) && versions.length > 1) body.append(...versionPicker(item, versions));
  const columns = node('div', 'detail-sheet');
  const info = node('div', 'detail-info');
  const choices = actions(item);
  info.append(status, choices);
  columns.append(info);
  body.append(columns);
  // The focus starts on what the user most likely came for: Enter plays or lists the episodes.
  choices.querySelector('button.gold').focus();

  const sheet = await api(METHODS.metadata, { kind: item.kind, id: item.id }).catch((error) => {
    if (status.isConnected) status.textContent = error.message;
    return null;
  });
  // The dialog was closed, or shows something else now.
  if (!sheet || !status.isConnected || !$('modal').open) return;
  status.textContent = joined([sheet.year, sheet.duration, sheet.genre, sheet.rating && `Note : ${sheet.rating}`]);
  const address = sheet.image || item.image;
  if (address) columns.prepend(poster(address, item.name));
  info.append(
    node('h3', 'detail-heading', 'Synopsis'),
    node('p', 'detail-synopsis', sheet.plot || 'Synopsis non communiqué.'),
  );
  if (sheet.cast) info.append(node('p', 'detail-line', `Acteurs : ${sheet.cast}`));
  if (sheet.director) info.append(node('p', 'detail-line', `Réalisation : ${sheet.director}`));
  if (sheet.trailer) info.append(button('Bande-annonce', () => trailer(item), 'outline detail-trailer'));
}

function versionPicker(item, versions) {
  const label = node('label', 'detail-label', 'Version du contenu');
  const picker = node('select');
  picker.id = 'detailVersion';
  label.htmlFor = picker.id;
  for (const [index, version] of versions.entries()) {
    const option = node('option', null, version.name);
    option.value = String(index);
    option.selected = String(version.id) === String(item.id);
    picker.append(option);
  }
  picker.addEventListener('change', () => {
    const chosen = versions[Number(picker.value)];
    if (chosen) details(chosen, versions);
  });
  return [label, picker];
}

function actions(item) {
  const row = node('div', 'dialog-actions');
  const series = item.kind === 'series';
  const open = series
    ? button('Choisir une saison / un épisode', () => episodes(item), 'gold')
    : button('Lancer le film', () => {
        closeModal();
        return start(item, true);
      }, 'gold');
  const external = button('Lancer depuis un lecteur externe', () =>
    series ? chooseEpisodeForExternal(item) : selectExternal({ kind: item.kind, id: item.id }, false),
  );
  const liked = button(favoriteLabel(item), async (element) => {
    await favorite(item);
    element.textContent = favoriteLabel(item);
  });
  row.append(open, external, liked);
  return row;
}

function favoriteLabel(item) {
  return item.favorite ? 'Supprimer des favoris' : 'Ajouter aux favoris';
}

function poster(address, name) {
  const picture = node('img', 'detail-poster');
  picture.alt = `Affiche de ${name}`;
  picture.referrerPolicy = 'no-referrer';
  picture.decoding = 'async';
  picture.addEventListener('error', () => picture.remove(), { once: true });
  picture.src = address;
  return picture;
}

async function trailer(item) {
  const answer = await playTrailer(item);
  if (answer && answer.playing) {
    closeModal();
    toast('Bande-annonce en cours.');
  }
}
