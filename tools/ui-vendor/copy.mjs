// Copies the page's two libraries from node_modules into ui/vendor with their licence texts, and
// records each file's SHA-256 in ui/vendor/lock.json. Runs after every `npm ci` (postinstall).
import { createHash } from 'node:crypto';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../../', import.meta.url));
const vendor = `${root}ui/vendor/`;

// The library text itself keeps its notice; qrcode-generator ships no separate licence file.
function leadingComment(source) {
  const lines = source.split('\n');
  const end = lines.findIndex((line) => !line.startsWith('//'));
  return lines.slice(0, end).map((line) => line.replace(/^\/\/ ?/, '')).join('\n') + '\n';
}

async function packageVersion(name) {
  return JSON.parse(await readFile(`${root}node_modules/${name}/package.json`, 'utf8')).version;
}

const forge = await readFile(`${root}node_modules/node-forge/dist/forge.min.js`);
const forgeLicence = await readFile(`${root}node_modules/node-forge/LICENSE`);
const qrcode = await readFile(`${root}node_modules/qrcode-generator/dist/qrcode.js`);
const qrcodeLicence = Buffer.from(leadingComment(qrcode.toString('utf8')));

const files = [
  { name: 'forge.min.js', bytes: forge, package: 'node-forge' },
  { name: 'LICENSE-node-forge.txt', bytes: forgeLicence, package: 'node-forge' },
  { name: 'qrcode.js', bytes: qrcode, package: 'qrcode-generator' },
  { name: 'LICENSE-qrcode-generator.txt', bytes: qrcodeLicence, package: 'qrcode-generator' },
];

await mkdir(vendor, { recursive: true });
const lock = { files: {} };
for (const file of files) {
  await writeFile(vendor + file.name, file.bytes);
  lock.files[file.name] = {
    package: file.package,
    version: await packageVersion(file.package),
    sha256: createHash('sha256').update(file.bytes).digest('hex'),
  };
}
await writeFile(`${vendor}lock.json`, JSON.stringify(lock, null, 2) + '\n');
