// Small helpers over the page's elements; an id or an element is accepted wherever one is expected.

export function $(id) {
  return typeof id === 'string' ? document.getElementById(id) : id;
}

export function node(tag, className, content) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (content !== undefined && content !== null) element.textContent = String(content);
  return element;
}

export function clear(element) {
  const target = $(element);
  if (target) target.replaceChildren();
  return target;
}

export function text(id, value) {
  const target = $(id);
  if (target) target.textContent = value === undefined || value === null ? '' : String(value);
}

export function show(element, visible) {
  const target = $(element);
  if (target) target.hidden = !visible;
}

// A failed image loses its address so that no broken-image mark shows.
export function image(address, alt) {
  const element = document.createElement('img');
  element.loading = 'lazy';
  element.decoding = 'async';
  element.alt = alt || '';
  element.addEventListener('error', () => element.removeAttribute('src'), { once: true });
  if (address) element.src = address;
  return element;
}
