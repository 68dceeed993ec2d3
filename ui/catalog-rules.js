// Text rules shared by the catalogue screens, and imported as they are by the node tests.
//
// `canonical`, `rank` and `group` give the same keys and order as the core's grouping (the two are
// tested against one table of cases), so a title groups the same way on both sides.

// Accents and case do not count: "Séries" and "series" compare equal.
export function normalized(text) {
  return String(text ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();
}

// The core matches these case-insensitively with Unicode folding, where the long s (U+017F)
// folds to s and the Kelvin sign (U+212A) to k; the classes spell those two out. Word
// boundaries are ASCII on both sides, and \s is the five ASCII spaces.
const QUALITY =
  /\b(4[kK\u212A]|UHD|FHD|FULL[ -]?HD|HD|[s\u017F]D|2160P|1080P|720P|480P|HEVC|H265|H264|X265|X264|WEB[ -]?DL|WEBRIP|BLURAY|REMUX)\b/gi;
const LABELS =
  /^(?:\[?(?:FR|EN|VF|VO|VO[s\u017F]TFR|MULTI)\]?[ \t\n\f\r]*[|:-][ \t\n\f\r]*)+/i;
const LANGUAGE = /\b(VO[s\u017F]TFR|VO[s\u017F]T|MULTI|TRUEFRENCH|FRENCH|VFQ|VFF|VF|VO)\b/gi;
const YEARS = /\b(19|20)[0-9]{2}\b/g;
const RANKS = [
  [4, /\b(4K|UHD|2160P)\b/],
  [3, /\b(FHD|1080P|FULL[ -]?HD)\b/],
  [2, /\b(HD|720P)\b/],
  [1, /\b(SD|480P)\b/],
];
const ACCENTED = 'éèêëàâäùûüîïôöç';
const PLAIN = 'eeeeaaauuuiiooc';
const LETTER_OR_DIGIT = /^[\p{L}\p{Nd}]$/u;

// One code point's simple case mapping: the full mapping when it stays one code point.
function simpleCase(char, convert) {
  if (char === '\u0130') return convert === 'toLowerCase' ? 'i' : char;
  const mapped = char[convert]();
  return [...mapped].length === 1 ? mapped : char;
}

// Lower case, the fifteen French accents dropped, every other character a space (letters and
// digits of any script stay).
function norm(text) {
  let out = '';
  for (const char of text) {
    const lower = simpleCase(char, 'toLowerCase');
    const at = ACCENTED.indexOf(lower);
    const plain = at >= 0 ? PLAIN[at] : lower;
    out += LETTER_OR_DIGIT.test(plain) ? plain : ' ';
  }
  return out;
}

// The first run of four digits between 1900 and 2099, even inside a word.
function year(text) {
  for (let i = 0; i + 4 <= text.length; i += 1) {
    const run = text.slice(i, i + 4);
    if (/^[0-9]{4}$/.test(run) && run >= '1900' && run <= '2099') return run;
  }
  return '';
}

export function canonical(item) {
  const kind = String(item?.kind ?? '');
  const name = String(item?.name ?? '');
  let text = name.replace(QUALITY, ' ');
  if (kind === 'live' || kind === 'replay') text = text.replaceAll('+', ' plus ');
  else text = text.replace(LABELS, '');
  if (kind === 'movie' || kind === 'series') text = text.replace(LANGUAGE, ' ');
  const title = norm(text).replace(YEARS, '').replace(/[^a-z0-9]+/g, ' ').trim();
  return `${kind}|${title}|${year(`${item?.year ?? ''} ${name}`)}`;
}

export function rank(item) {
  let upper = '';
  for (const char of String(item?.name ?? '')) upper += simpleCase(char, 'toUpperCase');
  for (const [value, words] of RANKS) if (words.test(upper)) return value;
  return 0;
}

// The first row of each key stands for the group, with every version of it best first.
export function group(rows) {
  const groups = new Map();
  const result = [];
  for (const row of rows) {
    const key = canonical(row);
    const { versions: _ignored, ...version } = row;
    if (!groups.has(key)) {
      const head = { ...row, versions: [] };
      groups.set(key, head);
      result.push(head);
    }
    groups.get(key).versions.push(version);
  }
  for (const head of result) head.versions.sort((a, b) => rank(b) - rank(a));
  return result;
}
