// The page's modules form a tree of imports from main.js: a module that imports back into its own
// importers loads half-initialised and tempts callers into passing callbacks around the loop.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const UI = fileURLToPath(new URL('../../ui/', import.meta.url));

// Static `import … from '…'`, `import '…'` and `export … from '…'`; comments are dropped first so
// that a quoted path in prose does not count.
const SPECIFIER = /(?:^|[;\s])(?:import|export)\s*(?:[\w*${}\s,]+?\s*from\s*)?['"]([^'"]+)['"]/g;

function importsOf(file) {
  const source = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = [];
  for (const [, specifier] of source.matchAll(SPECIFIER)) {
    if (specifier.startsWith('.')) found.push(resolve(dirname(file), specifier));
  }
  return found;
}

// Every cycle reachable from `entry`, each named by the files around it, first file repeated last.
function cyclesFrom(entry, root) {
  const name = (file) => relative(root, file);
  const done = new Set();
  const path = [];
  const cycles = [];
  const visit = (file) => {
    const at = path.indexOf(file);
    if (at >= 0) {
      cycles.push([...path.slice(at), file].map(name).join(' → '));
      return;
    }
    if (done.has(file)) return;
    assert.ok(existsSync(file), `${name(path.at(-1) ?? file)} imports a missing ${name(file)}`);
    path.push(file);
    for (const next of importsOf(file)) visit(next);
    path.pop();
    done.add(file);
  };
  visit(entry);
  return cycles;
}

function fixture(files) {
  const root = mkdtempSync(join(tmpdir(), 'imports-'));
  for (const [file, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    writeFileSync(join(root, file), text);
  }
  return root;
}

test('no module of the page imports, directly or through others, one of its importers', () => {
  const cycles = cyclesFrom(join(UI, 'main.js'), UI);
  assert.deepEqual(cycles, [], `import cycles:\n${cycles.join('\n')}`);
});

test('the walk names a cycle through any form of import and ignores commented ones', () => {
  const root = fixture({
    'main.js': "import { a } from './screens/a.js';\n// import './screens/c.js';\n",
    'screens/a.js': "import {\n  b,\n} from './b.js';\nexport const a = 1;\n",
    'screens/b.js': "export { a } from './a.js';\nimport '../core/c.js';\n",
    'core/c.js': "/* import '../main.js'; */ import * as d from './d.js';\n",
    'core/d.js': 'export const d = 1;\n',
  });
  assert.deepEqual(cyclesFrom(join(root, 'main.js'), root), ['screens/a.js → screens/b.js → screens/a.js']);
  writeFileSync(join(root, 'core/d.js'), "import '../main.js';\n");
  assert.deepEqual(cyclesFrom(join(root, 'main.js'), root), [
    'screens/a.js → screens/b.js → screens/a.js',
    'main.js → screens/a.js → screens/b.js → core/c.js → core/d.js → main.js',
  ]);
});
