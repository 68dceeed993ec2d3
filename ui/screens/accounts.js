// The saved accounts of this device: the accounts dialog and adding one more.
import { api } from '../core/api.js';
import { $, node, show } from '../core/dom.js';
import { closeModal, confirm, modal, promptText } from '../core/dialogs.js';
import { button } from '../core/feedback.js';
import { notify } from '../core/rpc.js';
import { currentSummary, profile } from '../core/summary.js';
import { forgetPlaying, syncLayout } from '../core/video.js';
import { hideExpiry } from './expiry.js';
import { chooseAccount, fillServers, showLogin, updateSummary } from './signin.js';
import { METHODS } from '../core/methods.js';

export function addAccount() {
  hideExpiry();
  notify(METHODS.playerStop);
  forgetPlaying();
  closeModal();
  // Another account starts from an empty form, not from the one open now.
  $('loginForm').reset();
  showLogin('');
  show('backAccount', true);
  fillServers();
  syncLayout();
}

export async function accounts() {
  updateSummary(await api(METHODS.boot));
  const body = modal('Mes comptes enregistrés');
  for (const account of currentSummary().accounts) body.append(accountRow(account));
  const actions = node('div', 'actions');
  actions.append(button('Ajouter un compte', addAccount, 'gold'));
  body.append(actions);
}

function accountRow(account) {
  const row = node('div', 'account-row');
  const about = node('div', 'account-about');
  about.append(
    node('strong', null, account.label),
    node('span', 'muted', `${account.server} · ${account.active ? 'Connecté' : 'Enregistré'}`),
  );
  const actions = node('div', 'actions');
  if (!account.active) actions.append(button('Ouvrir', () => chooseAccount(account.id), 'gold'));
  actions.append(
    button('Renommer', async () => {
      // Cancelled (Escape, ✕) or done, the list of accounts comes back: the question was part of it.
      const label = await promptText('Nom du compte', account.label);
      if (label) updateSummary(await api(METHODS.accountsRename, { id: account.id, label }));
      await accounts();
    }),
    button('Retirer', async () => {
      if (!(await confirm('Retirer ce compte de cet appareil ?'))) {
        await accounts();
        return;
      }
      updateSummary(await api(METHODS.accountsRemove, { id: account.id }));
      forgetPlaying();
      if (!profile()) {
        closeModal();
        showLogin('');
        return;
      }
      await accounts();
    }),
  );
  row.append(about, actions);
  return row;
}
