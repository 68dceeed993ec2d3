// Everything that can move or cover the video area asks for it to be measured again: a size change
// of either video host, of the live page around the preview or of the expiry banner above them,
// the window's size, the dialog opening or closing, the overlay showing or hiding. The last two
// also change what the controls may do.
import { $ } from '../core/dom.js';
import { syncLayout } from '../core/video.js';
import { refreshPlayerChrome } from './chrome.js';

export function installLayoutTriggers() {
  const sizes = new ResizeObserver(syncLayout);
  for (const id of ['videoPreview', 'videoFull', 'tvPage', 'expiryNotice']) sizes.observe($(id));
  window.addEventListener('resize', syncLayout);
  const shown = new MutationObserver(() => {
    refreshPlayerChrome();
    syncLayout();
  });
  shown.observe($('fullPlayer'), { attributes: true, attributeFilter: ['hidden'] });
  shown.observe($('modal'), { attributes: true, attributeFilter: ['open'] });
}
