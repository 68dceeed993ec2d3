// What the selected item shows above the list: the hero of the poster pages, with the details of
// `metadata` and the trailer, and the programme panel of the channel pages.
import { api } from '../core/api.js';
import { $, node, show, text } from '../core/dom.js';
import { modal } from '../core/dialogs.js';
import { toast } from '../core/feedback.js';
import { currentOrNext } from './guide-window.js';
import { joined, nowSeconds, span } from '../core/format.js';
import { currentKind } from '../core/page.js';
import { playingItem, selectItem, selectedItem } from '../core/playing.js';
import { guide } from './guide-queue.js';
import { showTrailer } from '../player/player.js';
import { METHODS } from '../core/methods.js';

let selection = 0;

function rated(rating) {
  return rating ? `Note ${rating}` : '';
}

function backdrop(address) {
  $('hero').style.setProperty('--backdrop', address ? `url(${JSON.stringify(String(address))})` : 'none');
}

export function resetHero() {
  selection += 1;
  const series = currentKind() === 'series';
  text('heroEyebrow', series ? 'SÉRIES À LA DEMANDE' : 'ZAVORI À LA DEMANDE');
  text('heroTitle', series ? 'Votre prochain épisode commence ici' : 'Votre prochaine séance commence ici');
  for (const id of ['heroMeta', 'heroCast', 'heroDirector']) text(id, '');
  text('heroPlot', 'Sélectionnez une affiche pour consulter les informations. Cliquez pour ouvrir le contenu.');
  backdrop('');
  show('heroTrailer', false);
}

export async function selectMedia(item) {
  selectItem(item);
  const mine = ++selection;
  if (item.kind === 'live' || item.kind === 'replay') {
    await showProgramme(item, mine);
    return;
  }
  text('heroTitle', item.name);
  text('heroMeta', joined([item.year, rated(item.rating)]));
  for (const id of ['heroCast', 'heroDirector', 'heroPlot']) text(id, '');
  backdrop(item.image);
  show('heroTrailer', false);
  const sheet = await api(METHODS.metadata, { kind: item.kind, id: item.id });
  if (mine !== selection || selectedItem() !== item) return;
  text('heroTitle', sheet.name || item.name);
  text('heroMeta', joined([sheet.year, sheet.duration, sheet.genre, rated(sheet.rating)]));
  text('heroCast', sheet.cast ? `Acteurs : ${sheet.cast}` : '');
  text('heroDirector', sheet.director ? `Réalisation : ${sheet.director}` : '');
  text('heroPlot', sheet.plot || 'Résumé non communiqué par le fournisseur.');
  backdrop(sheet.backdrop || item.image);
  show('heroTrailer', Boolean(sheet.trailer));
}

async function showProgramme(channel, mine) {
  const entries = await guide(channel.id);
  if (mine !== selection || selectedItem() !== channel) return;
  fillProgramme(channel, currentOrNext(entries, nowSeconds()));
}

function fillProgramme(channel, entry) {
  text('programTitle', (entry && entry.title) || channel.name);
  text('programTime', entry ? `${span(entry)} · ${channel.name}` : channel.name);
  text('programPlot', (entry && entry.plot) || 'Guide non communiqué par le fournisseur.');
  const playing = playingItem();
  text('previewCaption', playing ? playing.name : channel.name);
}

// The programme the keys reached in a channel's guide.
export function showProgrammeEntry(channel, entry) {
  selection += 1;
  selectItem(channel);
  fillProgramme(channel, entry);
}

// A trailer file plays in full screen; a web page opens in the browser, through the desktop when it
// can, else through a link the user follows. The answer tells the caller which.
export async function playTrailer(item = selectedItem()) {
  if (!item) return undefined;
  const answer = await api(METHODS.trailer, { kind: item.kind, id: item.id });
  if (answer && answer.playing) {
    showTrailer(item);
  } else if (answer && answer.url) {
    const link = node('a', 'external-link gold', 'Voir la bande-annonce');
    link.href = answer.url;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    modal('Bande-annonce').append(link);
  } else if (answer && answer.external) {
    toast('Bande-annonce ouverte dans votre navigateur.');
  }
  return answer;
}
