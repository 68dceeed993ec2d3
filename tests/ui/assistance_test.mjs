// The pure parts of the assistance and connection screens: send references and diagnostic rows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { requestNonce } from '../../ui/core/nonce.js';
import { networkFacts, oneDecimal, serverLine } from '../../ui/screens/connection.js';

// The page's default source of randomness; Node.js 18 has no global one.
globalThis.crypto ??= webcrypto;

test('a send reference stays while its text does and changes with it', () => {
  const nonce = {};
  const first = requestNonce(nonce, '1|Bonjour');
  assert.match(first, /^[0-9a-f]{32}$/);
  assert.equal(requestNonce(nonce, '1|Bonjour'), first);
  const edited = requestNonce(nonce, '1|Bonjour !');
  assert.notEqual(edited, first);
  assert.notEqual(requestNonce({}, '1|Bonjour'), first);
  // Bytes below 16 keep their leading zero.
  assert.equal(requestNonce({}, 'x', { getRandomValues: (bytes) => bytes.fill(10) }), '0a'.repeat(16));
});

test('the diagnostic rows: empty texts, and the two operators only when they differ', () => {
  const facts = (result) => networkFacts(result).map(([label, value]) => `${label}=${value}`);
  assert.deepEqual(facts({}), [
    'Fournisseur Internet / réseau IP=Non déterminé',
    'IPv4 publique=Non détectée ou non disponible',
    'IPv6 publique=Non utilisée · mode IPv4 automatique',
  ]);
  assert.equal(facts({ isp: 'Orange', isp_ipv4: 'Orange', isp_ipv6: 'Orange' }).length, 3);
  assert.deepEqual(facts({ isp: 'Orange / Free', isp_ipv4: 'Orange', isp_ipv6: 'Free' }).slice(3), [
    'Réseau IPv4=Orange',
    'Réseau IPv6=Free',
  ]);
});

test('the server line leaves out a missing status; the speed has one French decimal', () => {
  const cases = [
    [{ http_status: 403, elapsed_ms: 120, platform: 'Linux', version: '1.0.0' }, 'HTTP 403 · 120 ms · Linux 1.0.0'],
    [{ http_status: 0, elapsed_ms: 25000, platform: 'Linux', version: '1.0.0' }, '25000 ms · Linux 1.0.0'],
  ];
  for (const [result, line] of cases) assert.equal(serverLine(result), line);
  assert.equal(oneDecimal(16), '16,0');
  assert.equal(oneDecimal(93.46), '93,5');
  assert.equal(oneDecimal(undefined), '0,0');
});
