// The pages of one list the view holds: at most eight, the oldest stored dropped first. Pure.

export const PAGE_SIZE = 80;
export const MAX_PAGES = 8;

export function pageOf(index) {
  return index - (index % PAGE_SIZE);
}

export class PageCache {
  constructor() {
    this.blocks = new Map();
  }

  // Never drops the page just stored, whatever else is held.
  store(offset, items) {
    this.blocks.delete(offset);
    this.blocks.set(offset, items);
    for (const held of this.blocks.keys()) {
      if (this.blocks.size <= MAX_PAGES) break;
      if (held !== offset) this.blocks.delete(held);
    }
  }

  has(index) {
    return this.blocks.has(pageOf(index));
  }

  item(index) {
    const block = this.blocks.get(pageOf(index));
    return block ? block[index - pageOf(index)] : undefined;
  }

  // Every held item with this id, for changes that concern one title wherever it shows.
  *withId(id) {
    for (const block of this.blocks.values()) for (const item of block) if (item && item.id === id) yield item;
  }

  clear() {
    this.blocks.clear();
  }
}
