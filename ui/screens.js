// Every screen of the shell by page name, read top to bottom like the navigation column; each
// feature adds its row here. A page without a row opens empty.
import { openCatalogue } from './screens/folders.js';
import { settings } from './screens/settings.js';

export const SCREENS = {
  live: openCatalogue,
  replay: openCatalogue,
  movie: openCatalogue,
  series: openCatalogue,
  settings,
};
