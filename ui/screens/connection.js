// The connection checks of the settings page: the network and server diagnostic, which the user
// may send to the panel, and the download speed test.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { modal } from '../core/dialogs.js';
import { busy, button, toast } from '../core/feedback.js';
import { platformVersion } from '../core/format.js';
import { METHODS } from '../core/methods.js';

const FACTS = [
  ['Fournisseur Internet / réseau IP', 'isp', 'Non déterminé'],
  ['IPv4 publique', 'ipv4', 'Non détectée ou non disponible'],
  ['IPv6 publique', 'ipv6', 'Non utilisée · mode IPv4 automatique'],
];

// The rows of the definition list; the two operators show apart only when both are known and differ.
export function networkFacts(result) {
  const facts = FACTS.map(([label, key, empty]) => [label, result[key] || empty]);
  if (result.isp_ipv4 && result.isp_ipv6 && result.isp_ipv4 !== result.isp_ipv6) {
    facts.push(['Réseau IPv4', result.isp_ipv4], ['Réseau IPv6', result.isp_ipv6]);
  }
  return facts;
}

// "HTTP 200 · 412 ms · Linux 1.0.0"; no status when the server gave none.
export function serverLine(result) {
  const status = Number(result.http_status) ? `HTTP ${result.http_status} · ` : '';
  return `${status}${result.elapsed_ms} ms · ${platformVersion(result)}`;
}

export async function diagnostic() {
  const result = await busy(() => api(METHODS.diagnostic), 'Vérification du réseau et du serveur depuis cet ordinateur…');
  const body = modal('Diagnostic réseau');
  const facts = node('dl', 'network-facts');
  for (const [label, value] of networkFacts(result)) facts.append(node('dt', null, label), node('dd', null, value));
  const actions = node('div', 'actions');
  actions.append(
    button('Envoyer ce diagnostic au panel', async () => {
      await busy(() => api(METHODS.diagnosticSend), 'Envoi du diagnostic…');
      toast('Diagnostic envoyé.');
    }),
  );
  body.append(
    facts,
    node(
      'p',
      'muted',
      'Les adresses sont détectées depuis cet ordinateur. Avec un VPN ou un proxy, le réseau correspondant peut apparaître.',
    ),
    node('h3', 'diagnostic-server', result.server),
    node('p', null, result.result),
    node('p', 'muted server-line', serverLine(result)),
    node(
      'p',
      'muted small',
      'Ces informations, y compris les IP publiques, sont envoyées au panel uniquement si vous choisissez Envoyer.',
    ),
    actions,
  );
}

// "16,0": French decimal comma, one decimal.
export function oneDecimal(value) {
  return new Intl.NumberFormat('fr-FR', { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(
    Number(value) || 0,
  );
}

export async function speedTest() {
  const result = await busy(() => api(METHODS.speed), 'Mesure du débit…');
  const body = modal('Test de vitesse');
  body.append(
    node('p', 'speed-figure', `${oneDecimal(result.mbps)} Mbit/s`),
    node('p', 'muted', `Latence de réponse : ${result.latency_ms} ms. Mesure ponctuelle depuis cet ordinateur.`),
  );
}
