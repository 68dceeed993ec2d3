// Keyboard moves inside a column of buttons: Up and Down step through it, Home and End go to its
// ends; Enter and Space keep their usual meaning of pressing the button.
const MOVES = ['ArrowDown', 'ArrowUp', 'Home', 'End'];

export function arrowColumn(container) {
  container.addEventListener('keydown', (event) => {
    if (!MOVES.includes(event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
    const items = [...container.querySelectorAll('button')].filter(reachable);
    const at = items.indexOf(document.activeElement);
    if (at < 0) return;
    event.preventDefault();
    const step = event.key === 'ArrowDown' ? 1 : -1;
    let next = Math.min(items.length - 1, Math.max(0, at + step));
    if (event.key === 'Home') next = 0;
    if (event.key === 'End') next = items.length - 1;
    items[next].focus();
  });
}

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex="0"]';

// A field that takes keys of its own: text, a choice list, an editable area.
export function typing(target) {
  return target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

const DIRECTIONS = {
  ArrowDown: { axis: 'y', sign: 1 },
  ArrowUp: { axis: 'y', sign: -1 },
  ArrowRight: { axis: 'x', sign: 1 },
  ArrowLeft: { axis: 'x', sign: -1 },
};

export function isArrow(key) {
  return key in DIRECTIONS;
}

// A control the user can see and reach: in the page, laid out, enabled, under nothing hidden.
export function reachable(element) {
  return (
    element instanceof HTMLElement &&
    element.isConnected &&
    !element.disabled &&
    element.getClientRects().length > 0 &&
    !element.closest('[hidden], [inert]')
  );
}

// The control a remote's arrow leads to from `from` inside `scope`: the nearest whose box lies
// wholly in that direction, a sideways offset counting double; null when there is none.
export function neighbour(from, key, scope) {
  const { axis, sign } = DIRECTIONS[key];
  const here = from.getBoundingClientRect();
  const start = axis === 'y' ? (sign > 0 ? here.bottom : here.top) : sign > 0 ? here.right : here.left;
  const centre = axis === 'y' ? here.left + here.width / 2 : here.top + here.height / 2;
  let best = null;
  let bestScore = Infinity;
  for (const element of scope.querySelectorAll(FOCUSABLE)) {
    if (element === from || !reachable(element)) continue;
    const box = element.getBoundingClientRect();
    const near = axis === 'y' ? (sign > 0 ? box.top : box.bottom) : sign > 0 ? box.left : box.right;
    const ahead = (near - start) * sign;
    if (ahead < -1) continue;
    const low = axis === 'y' ? box.left : box.top;
    const high = axis === 'y' ? box.right : box.bottom;
    const sideways = centre < low ? low - centre : centre > high ? centre - high : 0;
    const score = Math.max(0, ahead) + 2 * sideways;
    if (score < bestScore) {
      best = element;
      bestScore = score;
    }
  }
  return best;
}

// In a form, as with a remote: Down and Up step between its single-line fields, and Enter on a
// field that is not the last goes on to the next one instead of sending the form.
export function fieldSteps(form) {
  form.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const fields = [...form.elements].filter((field) => /^(INPUT|SELECT)$/.test(field.tagName) && reachable(field));
    const at = fields.indexOf(event.target);
    if (at < 0) return;
    const lineField = event.target.tagName === 'INPUT' && !['checkbox', 'radio', 'range'].includes(event.target.type);
    let next = -1;
    if (event.key === 'Enter' && at < fields.length - 1) next = at + 1;
    else if (lineField && event.key === 'ArrowDown') next = Math.min(fields.length - 1, at + 1);
    else if (lineField && event.key === 'ArrowUp') next = Math.max(0, at - 1);
    if (next < 0) return;
    event.preventDefault();
    fields[next].focus();
  });
}
