// The page's calls to the core go through one table of method names, each answered by the core, and
// one module decides whether the sign-in screen or an account's shell shows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { METHODS } from '../../ui/core/methods.js';

const root = new URL('../../', import.meta.url);

function filesUnder(folder, ending) {
  return readdirSync(new URL(folder, root), { recursive: true })
    .filter((name) => name.endsWith(ending))
    .map((name) => ({ name: folder + name, source: readFileSync(new URL(folder + name, root), 'utf8') }));
}

const pageFiles = filesUnder('ui/', '.js');

test('every call names its method from the table, and the core answers every name in it', () => {
  const bare = /\b(api|optionalCall|post|notify)\(\s*([\w.]+\s*\?\s*)?['"`]/;
  for (const { name, source } of pageFiles) assert.doesNotMatch(source, bare, name);
  const core = filesUnder('src/core/', '.cpp').map(({ source }) => source).join('\n');
  const pages = pageFiles.map(({ source }) => source).join('\n');
  for (const [key, method] of Object.entries(METHODS)) {
    assert.ok(core.includes(`"${method}"`), `the core does not answer ${method}`);
    assert.ok(pages.includes(`METHODS.${key}`) || key === 'logout', `${method} is never called`);
  }
  assert.ok(Object.isFrozen(METHODS));
});

test('only the face module shows or reads the sign-in screen and the shell', () => {
  const touches = /\$\('(login|shell)'\)\.hidden|\blogin\.hidden|show\('(login|shell)'/;
  for (const { name, source } of pageFiles) {
    if (name !== 'ui/core/face.js') assert.doesNotMatch(source, touches, name);
  }
});
