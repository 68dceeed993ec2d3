// Draws the application's logo (ui/app-icon.png): a gold V on a violet tile. Run with node after
// `npm ci`; it renders the drawing in Debian's Chromium.
import { writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const size = 256;
const drawing = `
<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 256 256">
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#3d2277"/>
      <stop offset="0.55" stop-color="#231340"/>
      <stop offset="1" stop-color="#12081f"/>
    </linearGradient>
    <radialGradient id="glow" cx="0.3" cy="0.2" r="0.8">
      <stop offset="0" stop-color="#9b6cff" stop-opacity="0.55"/>
      <stop offset="1" stop-color="#9b6cff" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="gold" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#ffe6a1"/>
      <stop offset="0.5" stop-color="#eebf52"/>
      <stop offset="1" stop-color="#c18b1d"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#tile)"/>
  <rect x="8" y="8" width="240" height="240" rx="56" fill="url(#glow)"/>
  <rect x="9.5" y="9.5" width="237" height="237" rx="54.5" fill="none" stroke="#eebf52" stroke-opacity="0.45" stroke-width="3"/>
  <path d="M58 64 L104 64 L128 150 L152 64 L198 64 L148 196 L108 196 Z" fill="url(#gold)"/>
</svg>`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu'],
});
try {
  const page = await browser.newPage({ viewport: { width: size, height: size } });
  await page.setContent(`<html><body style="margin:0;background:transparent">${drawing}</body></html>`);
  const png = await page.locator('svg').screenshot({ omitBackground: true });
  await writeFile(fileURLToPath(new URL('../../ui/app-icon.png', import.meta.url)), png);
} finally {
  await browser.close();
}
