// The send reference of a form: kept while the text it was made for stays the same, so that a
// message sent again after a lost answer is recorded once; a changed text gets a new one.

function randomHex(random) {
  const bytes = new Uint8Array(16);
  random.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

export function requestNonce(nonce, key, random = globalThis.crypto) {
  if (nonce.key !== key || !nonce.id) {
    nonce.id = randomHex(random);
    nonce.key = key;
  }
  return nonce.id;
}
