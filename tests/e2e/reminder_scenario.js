// The scenario of the reminder tests, written when a test file loads: one French channel whose
// guide has the given programmes, at times counted in seconds from now.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Guide times in the provider's zone, as its guide writes them.
function providerTime(seconds) {
  return new Intl.DateTimeFormat('sv-SE', {
    timeZone: 'Europe/Paris',
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit',
  }).format(new Date(seconds * 1000));
}

// `programmes`: [{id, title, in (seconds from now to the start), length (seconds)}]; `panel` as the
// scenario's panel. Answers the file's path.
function reminderScenario(programmes, panel = {}) {
  const now = Math.floor(Date.now() / 1000);
  const scenario = {
    ranges: [{ id: '1', name: 'VORNEX Or', connection: { url: '{base}/prov/main', client_token: 'token-or' } }],
    providers: [{ name: 'main', timezone: 'Europe/Paris' }],
    accounts: [{ username: 'demo', password: 'demo', user_info: { exp_date: '1924941600' } }],
    catalog: {
      live: {
        categories: [{ category_id: '1', category_name: 'FR| GÉNÉRALISTES' }],
        items: [{
          stream_id: 41, name: 'FR| Canal Essai', category_id: '1', _plain_titles: true,
          _guide: programmes.map(({ id, title, in: after, length }) => ({
            id, title, start: providerTime(now + after), end: providerTime(now + after + length),
          })),
        }],
      },
    },
    panel,
  };
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vornex-e2e-reminders-')), 'scenario.json');
  fs.writeFileSync(file, JSON.stringify(scenario));
  return file;
}

module.exports = { reminderScenario };
