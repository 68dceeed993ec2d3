// The settings page: one card per area, drawn from the answer of `settings`.
import { api, optionalCall } from '../core/api.js';
import { clear, node } from '../core/dom.js';
import { confirm } from '../core/dialogs.js';
import { button, toast } from '../core/feedback.js';
import { platformVersion } from '../core/format.js';
import { pageGeneration } from '../core/page.js';
import { currentSummary } from '../core/summary.js';
import { card, check } from '../views/cards.js';
import { forgetGuides } from '../views/guide-queue.js';
import { accounts, addAccount } from './accounts.js';
import { diagnostic, speedTest } from './connection.js';
import { aboutCard, bufferCard } from './experience-settings.js';
import { familyCard } from './family.js';
import { organizeMenu } from './organize.js';
import { panelMessages } from './panel-messages.js';
import { parental } from './parental.js';
import { newTicket, supportInbox } from './support.js';
import { updates } from './update.js';
import { METHODS } from '../core/methods.js';

// Its dialogs draw it again through navigation's `redraw` after a change.
export async function settings() {
  const generation = pageGeneration();
  const values = (await optionalCall(METHODS.settings)) || {};
  if (generation !== pageGeneration()) return;
  const page = clear('otherPage');
  page.append(node('p', 'page-intro', 'Tous vos réglages, regroupés au même endroit.'));
  const grid = node('div', 'card-grid');
  page.append(grid);

  const account = card('Mon compte', 'Basculez entre les comptes enregistrés sur cet appareil.');
  account.actions.append(button('Gérer mes comptes', accounts, 'gold'), button('Ajouter un compte', addAccount));
  grid.append(account);

  if ('auto_next' in values || 'compatibility' in values) grid.append(playbackCard(values));

  const parentalCard = card(
    'Organisation et contrôle parental',
    'Masquez et classez vos groupes. Protégez les rubriques de votre choix.',
  );
  parentalCard.actions.append(
    button('Organiser les groupes', organizeMenu),
    button(values.pin ? 'Modifier le contrôle parental' : 'Activer le contrôle parental', () => parental(values), 'gold'),
    button('Verrouiller maintenant', async () => {
      await api(METHODS.parentalLock);
      toast('Contrôle parental verrouillé.');
    }),
  );
  grid.append(parentalCard);

  const assistance = card('Assistance', 'Échangez avec votre conseiller et consultez ses réponses.');
  assistance.actions.append(
    button('Contact et renouvellement', () => api(METHODS.contact)),
    button('Mes demandes', supportInbox),
    button('Nouvelle demande', newTicket),
    button('Messages du panel', panelMessages),
  );
  grid.append(assistance);

  const system = card(
    'Application et connexion',
    `Version ${platformVersion(currentSummary())} · IPv4 automatique depuis cet ordinateur pour le panel, les catalogues et le lecteur intégré.`,
  );
  system.actions.append(
    button('Rechercher une mise à jour', updates),
    button('Diagnostic de connexion', diagnostic),
    button('Test de vitesse', speedTest),
    button('Vider le cache du catalogue', clearCatalogue),
  );
  grid.append(system, familyCard(), bufferCard(values), aboutCard());
}

async function clearCatalogue() {
  await api(METHODS.settingsClear, { target: 'catalog' });
  forgetGuides();
  toast('Cache du catalogue vidé.');
}

function playbackCard(values) {
  const section = card(
    'Lecture',
    'Langue française en priorité pour les films et séries. Sous-titres désactivés jusqu’à votre choix.',
  );
  section.actions.before(
    check('Lancer automatiquement l’épisode suivant', values.auto_next, async (on) => {
      await api(METHODS.settingsSave, { auto_next: on });
      toast(on ? 'Épisode suivant automatique activé.' : 'Épisode suivant automatique désactivé.');
    }),
    check('Mode de compatibilité vidéo', values.compatibility, async (on) => {
      await api(METHODS.settingsSave, { compatibility: on });
      toast(on ? 'Mode de compatibilité vidéo activé.' : 'Mode de compatibilité vidéo désactivé.');
    }),
  );
  section.actions.append(
    button('Effacer les positions de reprise', async () => {
      if (!(await confirm('Effacer les positions de reprise de ce compte ?'))) return;
      await api(METHODS.settingsClear, { target: 'resumes' });
      toast('Positions de reprise effacées.');
    }),
  );
  return section;
}
