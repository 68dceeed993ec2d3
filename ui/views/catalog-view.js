// The virtual list of one folder (`Catalog`): pages of 80 fetched on demand, at most eight held,
// and only the rows in view (plus one above and two below) in the document. A destroyed view
// ignores late answers.
import { api } from '../core/api.js';
import { node } from '../core/dom.js';
import { grouped } from '../core/format.js';
import { canvasHeight, drawRange, geometry, scrollToShow } from './geometry.js';
import { PAGE_SIZE, PageCache, pageOf } from './page-cache.js';
import { METHODS } from '../core/methods.js';

const COUNT_SUFFIX = ' contenus · appui 2 secondes pour les favoris';

export class Catalog {
  // `items` draws the elements: make(item, index), update(element, item, index, marks).
  constructor({ type, kind, folder, scroll, canvas, filter, items, onCount, onFirstItem }) {
    Object.assign(this, { type, kind, folder, scroll, canvas, filter, items, onCount, onFirstItem });
    this.cache = new PageCache();
    this.pending = new Map();
    this.elements = new Map();
    this.count = 0;
    this.dead = false;
    this.error = '';
    this.heroChosen = false;
    this.focusIndex = -1;
    this.keyGeneration = 0;
    this.geom = null;
    this.frame = 0;
    this.onScroll = () => this.schedule();
    this.onKey = (event) => this.key(event);
    this.onFocusOut = (event) => {
      if (!this.canvas.contains(event.relatedTarget)) this.keyGeneration += 1;
    };
    this.resize = new ResizeObserver(() => this.schedule());
  }

  load() {
    this.cache.clear();
    this.pending.clear();
    this.count = 0;
    this.scroll.scrollTop = 0;
    this.canvas.replaceChildren();
    this.elements.clear();
    this.scroll.addEventListener('scroll', this.onScroll, { passive: true });
    this.canvas.addEventListener('keydown', this.onKey);
    this.canvas.addEventListener('focusout', this.onFocusOut);
    this.resize.observe(this.scroll);
    this.fetch(0);
    this.draw();
  }

  destroy() {
    this.dead = true;
    cancelAnimationFrame(this.frame);
    this.scroll.removeEventListener('scroll', this.onScroll);
    this.canvas.removeEventListener('keydown', this.onKey);
    this.canvas.removeEventListener('focusout', this.onFocusOut);
    this.resize.disconnect();
    // Rows left behind would still load their pictures, through an account that may be gone.
    this.canvas.replaceChildren();
    this.elements.clear();
  }

  // A second request for a page in flight gets the first one's answer.
  fetch(offset) {
    const running = this.pending.get(offset);
    if (running) return running;
    const request = this.request(offset);
    this.pending.set(offset, request);
    return request;
  }

  async request(offset) {
    try {
      const answer = await api(METHODS.catalog, {
        kind: this.kind,
        folder: this.folder,
        offset,
        limit: PAGE_SIZE,
        ...this.filter,
      });
      if (this.dead) return;
      this.count = Math.max(0, Number(answer && answer.count) || 0);
      const list = Array.isArray(answer && answer.items) ? answer.items : [];
      this.cache.store(offset, list);
      if (this.onCount) this.onCount(`${grouped(this.count)}${COUNT_SUFFIX}`);
      this.error = '';
      if (!this.heroChosen && list.length > 0) {
        this.heroChosen = true;
        if (this.onFirstItem) this.onFirstItem(list[0]);
      }
    } catch (error) {
      if (this.dead) return;
      this.error = (error && error.message) || 'Catalogue indisponible.';
    } finally {
      this.pending.delete(offset);
      if (!this.dead) this.draw();
    }
  }

  schedule() {
    if (this.dead || this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  }

  measure() {
    this.geom = geometry(this.type, this.scroll.clientWidth);
    return this.geom;
  }

  draw() {
    if (this.dead) return;
    const geom = this.measure();
    const viewHeight = this.scroll.clientHeight;
    const height = `${canvasHeight(geom, viewHeight, this.count)}px`;
    if (this.canvas.style.height !== height) this.canvas.style.height = height;
    if (this.count === 0) {
      this.showMessage();
      return;
    }
    this.message?.remove();
    const { start, end } = drawRange(geom, this.scroll.scrollTop, viewHeight, this.count);
    for (let index = start; index < end; index += 1) this.place(index, geom);
    for (const [index, element] of this.elements) {
      if (index >= start && index < end) continue;
      if (element.contains(document.activeElement)) continue;
      element.remove();
      this.elements.delete(index);
    }
  }

  showMessage() {
    for (const element of this.elements.values()) element.remove();
    this.elements.clear();
    let text = 'Chargement du catalogue…';
    if (this.error) text = this.error;
    else if (this.pending.size === 0) text = 'Aucun contenu dans ce dossier.';
    if (!this.message) this.message = node('p', 'catalog-message');
    this.message.textContent = text;
    if (!this.message.isConnected) this.canvas.append(this.message);
  }

  place(index, geom) {
    const item = this.cache.item(index);
    if (!item) {
      const offset = pageOf(index);
      if (!this.pending.has(offset) && !this.error) this.fetch(offset);
      return;
    }
    let element = this.elements.get(index);
    if (element && element.dataset.id !== String(item.id)) {
      element.remove();
      element = null;
    }
    if (!element) {
      element = this.items.make(item, index);
      element.dataset.id = String(item.id);
      element.dataset.index = String(index);
      this.elements.set(index, element);
      this.canvas.append(element);
    }
    const row = Math.floor(index / geom.columns);
    const column = index % geom.columns;
    element.style.top = `${row * geom.rowHeight}px`;
    if (this.type === 'vod') {
      element.style.left = `${column * (geom.width + geom.gap)}px`;
      element.style.width = `${geom.width}px`;
      element.style.height = `${geom.rowHeight - geom.gap}px`;
    }
    this.items.update(element, item, index === this.focusIndex);
  }

  // Changes of one title (its favourite mark) reach every held copy.
  updateItem(id, change) {
    for (const item of this.cache.withId(id)) Object.assign(item, change);
    this.draw();
  }

  key(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const at = Number(event.target.closest('[data-index]')?.dataset.index ?? this.focusIndex);
    const columns = this.geom ? this.geom.columns : 1;
    const moves = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns };
    if (event.key === 'Enter' && this.type === 'tv' && event.target.dataset.index) {
      event.preventDefault();
      event.target.click();
      return;
    }
    if (!(event.key in moves)) return;
    event.preventDefault();
    if (event.key === 'ArrowLeft' && at % columns === 0 && this.onLeaveLeft) {
      this.onLeaveLeft();
      return;
    }
    if (event.key === 'ArrowUp' && at < columns && this.onLeaveUp) {
      this.onLeaveUp(event.target);
      return;
    }
    this.moveTo(at + moves[event.key]);
  }

  // Where a title is among the pages held, or -1.
  indexOf(id) {
    for (const [offset, block] of this.cache.blocks) {
      const at = block.findIndex((item) => item && String(item.id) === String(id));
      if (at >= 0) return offset + at;
    }
    return -1;
  }

  // The title at `index`, its page fetched first when it is not held; null outside the list.
  async itemAt(index) {
    if (index < 0 || (this.count > 0 && index >= this.count)) return null;
    if (!this.cache.has(index)) await this.fetch(pageOf(index));
    return this.cache.item(index) || null;
  }

  // Scrolls `index` into view and makes it the list's focus, without moving the page's focus.
  reveal(index) {
    const geom = this.measure();
    this.scroll.scrollTop = scrollToShow(geom, Math.floor(index / geom.columns), this.scroll.scrollTop, this.scroll.clientHeight);
    this.focusIndex = index;
    this.draw();
  }

  // A newer key press or leaving the list cancels a move still waiting for its page.
  async moveTo(index) {
    const generation = ++this.keyGeneration;
    if (this.count === 0) return;
    const target = Math.min(this.count - 1, Math.max(0, index));
    if (!this.cache.has(target)) {
      try {
        await this.fetch(pageOf(target));
      } catch {
        return;
      }
    }
    if (this.dead || generation !== this.keyGeneration || !this.cache.has(target)) return;
    const geom = this.measure();
    const row = Math.floor(target / geom.columns);
    this.scroll.scrollTop = scrollToShow(geom, row, this.scroll.scrollTop, this.scroll.clientHeight);
    this.focusIndex = target;
    this.draw();
    const element = this.elements.get(target);
    if (element) element.focus();
  }
}
