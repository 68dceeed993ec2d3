// The pure parts of the catalogue views: list geometry, the page cache and the guide window.
import test from 'node:test';
import assert from 'node:assert/strict';
import { canvasHeight, drawRange, geometry, scrollToShow } from '../../ui/views/geometry.js';
import { MAX_PAGES, PageCache, pageOf } from '../../ui/views/page-cache.js';
import { currentOrNext, guideCells, timelineMarks, windowStart } from '../../ui/views/guide-window.js';
import { grouped } from '../../ui/core/format.js';

test('posters fill the width with at least three columns; channels take one 70 px row', () => {
  const cases = [
    // scroll width, columns, poster width, row height
    [300, 3, 92, 183],
    [480, 3, 152, 272],
    [812, 5, 152.8, 273],
    [1600, 10, 149.2, 268],
  ];
  for (const [width, columns, posterWidth, rowHeight] of cases) {
    const geom = geometry('vod', width);
    assert.equal(geom.columns, columns, `columns at ${width}`);
    assert.ok(Math.abs(geom.width - posterWidth) < 1e-9, `poster width at ${width}: ${geom.width}`);
    assert.equal(geom.rowHeight, rowHeight, `row height at ${width}`);
    assert.equal(geom.gap, 12);
  }
  assert.deepEqual(geometry('tv', 900), { columns: 1, width: 900, rowHeight: 70, gap: 0 });
});

test('only the rows in view, one above and two below, are drawn', () => {
  const rows = geometry('tv', 800);
  assert.deepEqual(drawRange(rows, 0, 700, 10000), { start: 0, end: 12 });
  assert.deepEqual(drawRange(rows, 7000, 700, 10000), { start: 99, end: 112 });
  assert.deepEqual(drawRange(rows, 699300, 700, 10000), { start: 9989, end: 10000 });
  assert.deepEqual(drawRange(rows, 0, 700, 0), { start: 0, end: 0 });
  const posters = geometry('vod', 812); // 5 columns, rows of 273 px
  assert.deepEqual(drawRange(posters, 2730, 546, 1000), { start: 45, end: 70 });
  assert.equal(canvasHeight(posters, 546, 1000), 200 * 273);
  assert.equal(canvasHeight(posters, 546, 3), 546);
});

test('moving to a row scrolls it just into view', () => {
  const rows = geometry('tv', 800);
  assert.equal(scrollToShow(rows, 5, 0, 700), 0);
  assert.equal(scrollToShow(rows, 10, 0, 700), 70);
  assert.equal(scrollToShow(rows, 2, 700, 700), 140);
});

test('the cache holds eight pages, dropping the oldest stored but never the newest', () => {
  const cache = new PageCache();
  for (let page = 0; page < 10; page += 1) cache.store(page * 80, [{ id: `p${page}` }]);
  assert.equal(cache.blocks.size, MAX_PAGES);
  assert.deepEqual([...cache.blocks.keys()], [160, 240, 320, 400, 480, 560, 640, 720]);
  cache.store(160, [{ id: 'again' }]);
  assert.deepEqual([...cache.blocks.keys()], [240, 320, 400, 480, 560, 640, 720, 160]);
  cache.store(800, [{ id: 'new' }]);
  assert.equal(cache.has(240), false);
  assert.equal(cache.item(160).id, 'again');
  assert.equal(cache.item(799), undefined);
  assert.equal(pageOf(159), 80);
});

test('guide cells are placed in the 5,400 s window from the current half hour', () => {
  const now = 1_800_000_000 + 600; // ten minutes after a half hour
  const start = windowStart(now);
  assert.equal(start, 1_800_000_000);
  const entries = [
    { id: 'before', start: start - 3600, end: start },
    { id: 'onair', start: start - 900, end: start + 900 },
    { id: 'next', start: start + 900, end: start + 4500 },
    { id: 'spills', start: start + 4500, end: start + 9000 },
    { id: 'after', start: start + 5400, end: start + 7200 },
    { id: 'broken', start: 'x', end: start + 60 },
  ];
  const cells = guideCells(entries, now).map(({ entry, left, width, now: onAir }) => [entry.id, left, width, onAir]);
  assert.deepEqual(cells, [
    ['onair', 0, (900 / 5400) * 100, true],
    ['next', (900 / 5400) * 100, (3600 / 5400) * 100, false],
    ['spills', (4500 / 5400) * 100, (900 / 5400) * 100, false],
  ]);
  assert.deepEqual(timelineMarks(now), [start, start + 1800, start + 3600, start + 5400]);
  assert.equal(currentOrNext(entries, now).id, 'onair');
  assert.equal(currentOrNext(entries, start + 4600).id, 'spills');
  assert.equal(currentOrNext(entries.slice(0, 1), now), null);
});

test('counts are grouped the French way', () => {
  assert.equal(grouped(100000).replace(/\s/g, ' '), '100 000');
  assert.equal(grouped(999), '999');
});
