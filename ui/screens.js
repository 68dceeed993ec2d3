// Every screen of the shell by page name, read top to bottom like the navigation column; each
// feature adds its row here. A page without a row opens empty.
import { favorites } from './screens/favorites.js';
import { openCatalogue } from './screens/folders.js';
import { programsPage } from './screens/programs.js';
import { searchPage } from './screens/search.js';
import { settings } from './screens/settings.js';

export const SCREENS = {
  favorites,
  live: openCatalogue,
  replay: openCatalogue,
  movie: openCatalogue,
  series: openCatalogue,
  search: searchPage,
  programs: programsPage,
  settings,
};
