// What the parental prompt says it is for, from the refused call.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pinReason } from '../../ui/core/pin.js';

test('the prompt names the accounts or the section the refused call guards', () => {
  const cases = [
    ['accounts.rename', { id: 'a', label: 'Salon' }, 'gérer les comptes enregistrés'],
    ['login', {}, 'gérer les comptes enregistrés'],
    ['catalog', { kind: 'movie', folder: 'all' }, 'ouvrir « Films »'],
    ['guide', { id: '7', kind: 'replay' }, 'ouvrir « Replay »'],
    ['folders', { kind: 'series' }, 'ouvrir « Séries »'],
    ['folders', {}, 'ouvrir « Chaînes TV »'],
    ['programs', { date: '' }, 'ouvrir « Chaînes TV »'],
    ['favorite', { kind: 'settings' }, 'continuer'],
    ['play', null, 'continuer'],
  ];
  for (const [method, args, reason] of cases) {
    assert.equal(pinReason(method, args), reason.replace(/« | »/g, (mark) => mark.replace(' ', '\u00a0')), method);
  }
});
