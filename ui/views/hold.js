// Press and hold on a row, poster or tile: two seconds on the main button toggles the favourite,
// as does the "F" key; a drift of more than 12 px, releasing or leaving cancels. Focus or pointer
// entry selects the item after a short pause.
const HOLD_MS = 2000;
const DRIFT_PX = 12;
const HOVER_MS = 160;

let hoverTimer = 0;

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
    const later = () => {
      clearTimeout(hoverTimer);
      hoverTimer = setTimeout(hover, HOVER_MS);
    };
    element.addEventListener('focus', later);
    element.addEventListener('pointerenter', later);
  }
}
