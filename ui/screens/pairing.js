// Sign-in from a telephone: a QR code on the sign-in screen, made while that screen shows and
// dropped when it hides. Every step of an attempt checks that the attempt is still the current one,
// so an answer that arrives after a refresh or after leaving the screen changes nothing.
import { api } from '../core/api.js';
import { $, node, show, text } from '../core/dom.js';
import { nowSeconds } from '../core/format.js';
import { button } from '../core/feedback.js';
import { enter } from './navigation.js';
import { updateSummary } from './signin.js';
import { METHODS } from '../core/methods.js';
import { onFaceChange, signInShown } from '../core/face.js';

const POLL_MS = 2000;
const CANCELED = 'Opération annulée.';
// The drawing: automatic size, error correction M, 6 pixels a cell and a margin of 4 pixels.
const QR_LEVEL = 'M';
const QR_CELL = 6;
const QR_MARGIN = 4;
// From this window height the code is drawn four screen pixels a module, below it three.
const QR_TALL_SCREEN = 900;

let epoch = 0;
let running = false;

function block() {
  let qr = $('inlineLoginQR');
  if (qr) return qr;
  qr = node('section', 'login-qr');
  qr.id = 'inlineLoginQR';
  const picture = node('img', 'qr-image');
  picture.alt = 'QR code temporaire de connexion';
  picture.hidden = true;
  const details = node('div', 'qr-details');
  details.append(
    node('h2', null, 'Connexion sur téléphone via QR code'),
    node('p', 'qr-short-code'),
    node('p', 'qr-note', 'Création du QR code…'),
    button('Actualiser le QR code', refreshQR, 'outline'),
  );
  qr.append(picture, details);
  const column = document.querySelector('#login .login-brand') || $('loginForm');
  column.append(qr);
  return qr;
}

function part(selector) {
  return $('inlineLoginQR').querySelector(selector);
}

function current(attempt) {
  return attempt === epoch && signInShown() && Boolean($('inlineLoginQR'));
}

function end(attempt, note) {
  if (!current(attempt)) return;
  running = false;
  text(part('.qr-note'), note);
}

function draw(url) {
  // qrcode-generator is a classic script: its `qrcode` is a global of the page.
  const code = globalThis.qrcode(0, QR_LEVEL);
  code.addData(url);
  code.make();
  const picture = part('.qr-image');
  picture.src = code.createDataURL(QR_CELL, QR_MARGIN);
  // Shown at a whole number of screen pixels per module, so that every module has the same size,
  // and as large as the screen allows for a telephone held at a distance.
  const modules = code.getModuleCount() + 2 * QR_MARGIN;
  const perModule = window.innerHeight >= QR_TALL_SCREEN ? 4 : 3;
  const side = `${(modules * perModule) / (window.devicePixelRatio || 1)}px`;
  picture.style.width = side;
  picture.style.height = side;
  picture.hidden = false;
}

export async function loginQR() {
  if (!signInShown() || running) return;
  running = true;
  const attempt = ++epoch;
  block();
  show(part('.qr-image'), false);
  text(part('.qr-short-code'), '');
  text(part('.qr-note'), 'Création du QR code…');
  let created;
  try {
    created = await api(METHODS.pairCreate);
  } catch (error) {
    // Cancelled by a newer attempt (which then tells its own story) or by an account switch.
    const note =
      error.message === CANCELED ? 'Actualisez le QR code.' : 'QR indisponible. Vous pouvez vous connecter avec vos identifiants.';
    end(attempt, note);
    return;
  }
  if (!current(attempt)) return;
  draw(String(created.url ?? ''));
  text(part('.qr-short-code'), created.code);
  text(part('.qr-note'), 'Scannez avec votre téléphone. Valable 5 minutes.');
  waitForTelephone(attempt, Number(created.expires_at));
}

function waitForTelephone(attempt, expiresAt) {
  setTimeout(() => poll(attempt, expiresAt), POLL_MS);
}

async function poll(attempt, expiresAt) {
  if (!current(attempt)) return;
  let answer;
  try {
    answer = await api(METHODS.pairPoll);
  } catch (error) {
    end(attempt, error.message);
    return;
  }
  if (!current(attempt)) return;
  if (answer && answer.connected) {
    stopLoginQR();
    updateSummary(answer.summary);
    enter();
    return;
  }
  if (nowSeconds() < expiresAt) waitForTelephone(attempt, expiresAt);
  else end(attempt, 'QR code expiré. Actualisez-le.');
}

export function stopLoginQR() {
  epoch += 1;
  running = false;
}

function refreshQR() {
  stopLoginQR();
  loginQR();
}

// The code lives while the sign-in screen shows.
export function installPairing() {
  onFaceChange((face) => (face === 'login' ? loginQR() : stopLoginQR()));
  if (signInShown()) loginQR();
}
