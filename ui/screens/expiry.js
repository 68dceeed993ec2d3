// The banner announcing the end of the subscription, shown on entering an account that ends soon.
import { $, text, show } from '../core/dom.js';
import { expiryDue, expiryText, nowSeconds } from '../core/format.js';
import { api } from '../core/api.js';
import { safe } from '../core/feedback.js';
import { profile } from '../core/summary.js';
import { onEnter } from './navigation.js';
import { METHODS } from '../core/methods.js';

const EXPIRY_BANNER_MS = 10000;
let expiryTimer = 0;

export function hideExpiry() {
  clearTimeout(expiryTimer);
  show('expiryNotice', false);
}

function showExpiryIfDue() {
  const account = profile();
  if (!expiryDue(account, nowSeconds())) return;
  text('expiryMessage', expiryText(account));
  show('expiryNotice', true);
  clearTimeout(expiryTimer);
  expiryTimer = setTimeout(hideExpiry, EXPIRY_BANNER_MS);
}

// The full-screen player moves down by the banner's height while it shows.
function publishExpiryHeight() {
  const banner = $('expiryNotice');
  const height = banner.hidden ? 0 : Math.ceil(banner.getBoundingClientRect().height);
  document.documentElement.style.setProperty('--expiry-height', `${height}px`);
}

export function installExpiry() {
  onEnter(showExpiryIfDue);
  $('expiryContact').addEventListener('click', () => safe(() => api(METHODS.contact)));
  new ResizeObserver(publishExpiryHeight).observe($('expiryNotice'));
  new MutationObserver(publishExpiryHeight).observe($('expiryNotice'), {
    attributes: true,
    attributeFilter: ['hidden'],
  });
}
