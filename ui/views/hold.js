// Press and hold on a row, poster or tile: two seconds on the main button toggles the favourite,
// as does the "F" key; a drift of more than 12 px, releasing or leaving cancels. The item the focus
// rests on is selected after a short pause; a pointer resting on an item moves the focus there, so
// the information shown is always that of the item with the focus ring.
import { typing } from '../core/keys.js';

const HOLD_MS = 2000;
const DRIFT_PX = 12;
const HOVER_MS = 160;

let hoverTimer = 0;
const byPointer = new WeakSet();

// Whether the pointer, not the keys, gave `element` its focus.
export function focusedByPointer(element) {
  return byPointer.has(element);
}

// `toggle()` flips the favourite; `hover()` selects the item.
export function bindItem(element, { toggle, hover }) {
  let timer = 0;
  let origin = null;
  let swallowClick = false;

  const cancel = () => {
    clearTimeout(timer);
    timer = 0;
    origin = null;
  };

  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    cancel();
    swallowClick = false;
    origin = { x: event.clientX, y: event.clientY };
    timer = setTimeout(() => {
      timer = 0;
      origin = null;
      swallowClick = true;
      toggle();
    }, HOLD_MS);
  });
  element.addEventListener('pointermove', (event) => {
    if (!origin) return;
    if (Math.abs(event.clientX - origin.x) > DRIFT_PX || Math.abs(event.clientY - origin.y) > DRIFT_PX) cancel();
  });
  for (const type of ['pointerup', 'pointercancel', 'pointerleave']) element.addEventListener(type, cancel);
  // The click that ends a completed hold is not an activation.
  element.addEventListener(
    'click',
    (event) => {
      if (!swallowClick) return;
      swallowClick = false;
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
  element.addEventListener('contextmenu', (event) => event.preventDefault());
  // A drag of the image would cancel the pointer after a few pixels, well before the allowed drift.
  element.addEventListener('dragstart', (event) => event.preventDefault());
  element.addEventListener('keydown', (event) => {
    if (event.key !== 'f' && event.key !== 'F') return;
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    toggle();
  });
  if (hover) {
    element.addEventListener('focus', () => {
      clearTimeout(hoverTimer);
      hoverTimer = setTimeout(() => document.activeElement === element && hover(), HOVER_MS);
    });
    element.addEventListener('blur', () => byPointer.delete(element));
    // A pointer only crossing the item changes nothing; one resting there takes the focus along,
    // unless the user is typing in a field. Only a pointer that moved counts: the page changing
    // under a pointer left alone must not take the focus from the keys.
    let resting = 0;
    element.addEventListener('pointermove', (event) => {
      if (event.movementX === 0 && event.movementY === 0) return;
      clearTimeout(resting);
      resting = setTimeout(() => {
        if (typing(document.activeElement) || document.activeElement === element || !element.isConnected) return;
        element.focus({ preventScroll: true });
        byPointer.add(element);
        clearTimeout(hoverTimer);
        hover();
      }, HOVER_MS);
    });
    element.addEventListener('pointerleave', () => clearTimeout(resting));
  }
}
