// "Versions de cette chaîne" under the programme of the TV page: the same channel in another
// quality, played in the preview.
import { $, node } from '../core/dom.js';
import { closeModal, modal } from '../core/dialogs.js';
import { button, safe, toast } from '../core/feedback.js';
import { selectedItem } from '../core/playing.js';
import { start } from '../player/player.js';

export function installChannelVersions() {
  $('channelVersions').addEventListener('click', () => safe(channelVersions));
}

function channelVersions() {
  const channel = selectedItem();
  if (!channel || (channel.kind !== 'live' && channel.kind !== 'replay')) {
    toast('Sélectionnez une chaîne.');
    return;
  }
  const versions = Array.isArray(channel.versions) && channel.versions.length > 0 ? channel.versions : [channel];
  const body = modal(`Versions · ${channel.name}`);
  const list = node('div', 'episode-list');
  for (const version of versions) {
    list.append(
      button(
        version.name,
        () => {
          if (version.kind === 'replay') {
            toast('Sélectionnez un programme Replay de cette version.');
            return undefined;
          }
          closeModal();
          return start(version, false);
        },
        'episode-row',
      ),
    );
  }
  body.append(list);
}
