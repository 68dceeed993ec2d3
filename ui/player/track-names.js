// Track names in French: libVLC names a track after its container's tags ("English - [English]",
// "Track 2 - [eng]", "Piste 1"), in the language of the stream. The language it names, by code or
// by its English, French or own name, reads in French; a track with no language is "Piste n".
// Pure.

// ISO 639-1 codes with their ISO 639-2 forms (bibliographic and terminological).
const LANGUAGES = {
  fr: ['fre', 'fra'],
  en: ['eng'],
  de: ['ger', 'deu'],
  es: ['spa'],
  it: ['ita'],
  pt: ['por'],
  nl: ['dut', 'nld'],
  ar: ['ara'],
  tr: ['tur'],
  pl: ['pol'],
  ru: ['rus'],
  ja: ['jpn'],
  zh: ['chi', 'zho'],
  ko: ['kor'],
  el: ['gre', 'ell'],
  sv: ['swe'],
  da: ['dan'],
  no: ['nor'],
  fi: ['fin'],
  cs: ['cze', 'ces'],
  hu: ['hun'],
  ro: ['rum', 'ron'],
  he: ['heb'],
  hi: ['hin'],
  uk: ['ukr'],
  ca: ['cat'],
};

const french = new Intl.DisplayNames(['fr'], { type: 'language' });
const english = new Intl.DisplayNames(['en'], { type: 'language' });

function folded(text) {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

// Every word that names a language → its code: the codes themselves, and its names in English,
// in French and in itself.
const WORDS = new Map();
for (const [code, long] of Object.entries(LANGUAGES)) {
  const own = new Intl.DisplayNames([code], { type: 'language' }).of(code);
  for (const word of [code, ...long, english.of(code), french.of(code), own]) WORDS.set(folded(word), code);
}

function capitalised(text) {
  return text.charAt(0).toLocaleUpperCase('fr-FR') + text.slice(1);
}

// The language a track's name names, as a code, or '' when it names none.
export function trackLanguage(name) {
  const words = folded(String(name || '')).split(/[^\p{L}]+/u).filter(Boolean);
  for (const word of words) {
    // Two letters alone are too common a word to be read as a code ("de", "no"), unless in brackets.
    if (word.length === 2 && !new RegExp(`\\[${word}\\]`, 'i').test(name)) continue;
    const code = WORDS.get(word);
    if (code) return code;
  }
  return '';
}

// "Anglais", else the name libVLC gave when it is not its own numbering, else "Piste n".
export function trackLabel(name, id) {
  const code = trackLanguage(name);
  if (code) return capitalised(french.of(code));
  const text = String(name || '').trim();
  const numbered = /^(?:track|piste)\s*(\d+)$/i.exec(text);
  if (numbered) return `Piste ${numbered[1]}`;
  return text || `Piste ${id}`;
}
