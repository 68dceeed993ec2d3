// The page's entry: wires the shell's controls, then opens the last account or the sign-in screen.
import { api } from './core/api.js';
import { text } from './core/dom.js';
import { busy, safe } from './core/feedback.js';
import { installDialogs } from './core/dialogs.js';
import { currentSummary, profile } from './core/summary.js';
import { installPlayer } from './player/install.js';
import { SCREENS } from './screens.js';
import { drawTimeline } from './views/guide-grid.js';
import { installShellKeys } from './views/shell.js';
import { installCatalogue } from './screens/catalogue.js';
import { installChannelVersions } from './screens/channel-versions.js';
import { installDetails } from './screens/details.js';
import { installExpiry } from './screens/expiry.js';
import { installExternal } from './screens/external.js';
import { installFamilyChoice } from './screens/family.js';
import { installFolders } from './screens/folders.js';
import { enter, installNavigation } from './screens/navigation.js';
import { installPairing } from './screens/pairing.js';
import { startExperienceRefresh } from './screens/experience.js';
import { deviceCommands, startPeriodicCalls } from './screens/periodic.js';
import { installReminders } from './screens/reminders.js';
import { fillServers, installSignIn, showLogin, updateSummary } from './screens/signin.js';
import { METHODS } from './core/methods.js';
import { installColumns } from './screens/columns.js';
import { installZapping } from './screens/zapping.js';
import { faceShown } from './core/face.js';

function installShell() {
  installSignIn();
  installPairing();
  installExpiry();
  installNavigation(SCREENS);
  installFolders();
  installCatalogue();
  installFamilyChoice();
  installDialogs();
  installShellKeys();
  installColumns();
  installZapping();
  installPlayer();
  installDetails();
  installExternal();
  installChannelVersions();
  startPeriodicCalls();
  installReminders();
  startExperienceRefresh();
}

async function boot() {
  try {
    await openFirstScreen();
  } catch (error) {
    // The sign-in screen keeps the reason in view: a toast would be gone before it is read.
    showLogin((error && error.message) || '');
    throw error;
  } finally {
    // Whatever failed, the user is never left with an empty window.
    if (!faceShown()) showLogin();
  }
}

async function openFirstScreen() {
  drawTimeline();
  await deviceCommands();
  updateSummary(await api(METHODS.boot));
  fillServers();
  if (currentSummary().saved_active) {
    try {
      updateSummary(await busy(() => api(METHODS.restore), 'Ouverture du dernier compte…'));
      if (profile()) {
        enter();
        return;
      }
    } catch (error) {
      text('loginError', error.message);
    }
  }
  showLogin();
}

installShell();
safe(boot);
