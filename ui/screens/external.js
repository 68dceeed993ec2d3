// "Choisir un lecteur externe": hands a title, or what plays, to a player of this computer, or
// exports it as an M3U file for iMPlayer.
import { api } from '../core/api.js';
import { closeModal, modal, watchClose } from '../core/dialogs.js';
import { node } from '../core/dom.js';
import { busy, button, toast } from '../core/feedback.js';
import { forgetPlaying } from '../core/video.js';
import { addCommand } from '../player/control.js';
import { full } from '../player/player.js';
import { METHODS } from '../core/methods.js';

const PLAYLIST_TYPE = 'audio/x-mpegurl;charset=utf-8';
const PLAYLIST_NAME = 'Programme_VORNEX.m3u';
const INSTALLED = 'Les lecteurs ci-dessous sont installés sur cet ordinateur. Les formats et la reprise dépendent du lecteur choisi.';
const HOW_TO_ADD =
  'Pour ajouter un lecteur : installez VLC, mpv, Celluloid, SMPlayer, Haruna, Vidéos (Totem) ou Kodi depuis votre ' +
  'distribution ou Flathub, puis rouvrez ce choix. Les comptes et favoris restent dans VORNEX.';
const EXPORT_NOTE =
  'Transférez ce fichier sur Android / iOS, puis importez-le dans iMPlayer si votre version le permet. ' +
  'iMPlayer n’est pas lancé comme application Linux native. La lecture interne continue pendant l’export.';

// `payload` names the title ({kind, id}, with `series_id` for an episode); `current` stands for what
// plays now instead.
export async function selectExternal(payload, current) {
  const players = await api(METHODS.externalPlayers);
  const body = modal('Choisir un lecteur externe');
  const list = node('div', 'episode-list');
  for (const player of Array.isArray(players) ? players : []) {
    if (!player || typeof player.id !== 'string') continue;
    list.append(button(String(player.name || player.id), () => openWith(player, payload, current), 'episode-row'));
  }
  body.append(
    node('p', 'muted', INSTALLED),
    list,
    button('iMPlayer · exporter le programme en M3U', () => exportPlaylist(payload, current)),
    node('p', 'muted small', HOW_TO_ADD),
  );
}

// A series goes to the player one episode at a time: the episode is chosen first.
export async function chooseEpisodeForExternal(series) {
  const answer = await busy(() => api(METHODS.episodes, { id: series.id }));
  const list = Array.isArray(answer && answer.episodes) ? answer.episodes : [];
  const body = modal('Épisode à lire dans le lecteur externe');
  if (list.length === 0) {
    body.append(node('p', 'muted', 'Aucun épisode disponible.'));
    return;
  }
  const rows = node('div', 'episode-list');
  for (const episode of list) {
    const label = `S${episode.season} · Épisode ${episode.number} · ${episode.title || ''}`;
    const payload = { kind: 'series', id: episode.id, series_id: series.id };
    rows.append(button(label, () => selectExternal(payload, false), 'episode-row'));
  }
  body.append(rows);
}

export function installExternal() {
  addCommand('external', () => selectExternal({}, true));
}

async function openWith(player, payload, current) {
  const answer = await busy(
    () => (current ? api(METHODS.externalCurrent, { player: player.id }) : api(METHODS.externalOpen, { ...payload, player: player.id })),
    'Ouverture du lecteur externe…',
  );
  if (!answer || !answer.opened) return;
  forgetPlaying();
  closeModal();
  full(false);
  toast(`Lecture ouverte dans ${player.name || player.id}.`);
}

async function exportPlaylist(payload, current) {
  const answer = await api(current ? METHODS.externalExportCurrent : METHODS.externalExport, payload);
  const address = URL.createObjectURL(new Blob([String(answer.playlist)], { type: PLAYLIST_TYPE }));
  const body = modal('iMPlayer · fichier du programme');
  watchClose(() => URL.revokeObjectURL(address));
  const save = node('a', 'external-link outline', 'Enregistrer le fichier M3U');
  save.href = address;
  save.download = PLAYLIST_NAME;
  body.append(node('p', 'export-title', answer.title), save, node('p', 'muted', EXPORT_NOTE));
}
