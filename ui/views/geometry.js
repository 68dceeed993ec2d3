// Where the virtual list puts things: row sizes per view type and the rows worth drawing. Pure.

export const POSTER_GAP = 12;
const CHANNEL_ROW = 70;
const POSTER_SLOT = 160;
const MIN_COLUMNS = 3;

// `tv` lists one channel per row; `vod` fills the width with posters, never fewer than three across.
export function geometry(type, scrollWidth) {
  if (type === 'tv') return { columns: 1, width: scrollWidth, rowHeight: CHANNEL_ROW, gap: 0 };
  const columns = Math.max(MIN_COLUMNS, Math.floor(scrollWidth / POSTER_SLOT));
  const width = (scrollWidth - (columns - 1) * POSTER_GAP) / columns;
  return { columns, width, rowHeight: Math.round(width * 1.48) + 47, gap: POSTER_GAP };
}

export function canvasHeight(geom, viewHeight, count) {
  return Math.max(viewHeight, Math.ceil(count / geom.columns) * geom.rowHeight);
}

// The indexes [start, end) in the document: the visible rows, one row above and two below.
export function drawRange(geom, scrollTop, viewHeight, count) {
  const firstRow = Math.floor(Math.max(0, scrollTop) / geom.rowHeight);
  const lastRow = Math.floor((Math.max(0, scrollTop) + Math.max(1, viewHeight) - 1) / geom.rowHeight);
  return {
    start: Math.min(count, Math.max(0, (firstRow - 1) * geom.columns)),
    end: Math.min(count, (lastRow + 3) * geom.columns),
  };
}

// The box position showing `row` whole, moving as little as possible.
export function scrollToShow(geom, row, scrollTop, viewHeight) {
  const top = row * geom.rowHeight;
  const bottom = top + geom.rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.max(0, bottom - viewHeight);
  return scrollTop;
}
