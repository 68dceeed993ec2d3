// Keyboard moves inside a column of buttons: Up and Down step through it, Home and End go to its
// ends; Enter and Space keep their usual meaning of pressing the button.
const MOVES = ['ArrowDown', 'ArrowUp', 'Home', 'End'];

export function arrowColumn(container) {
  container.addEventListener('keydown', (event) => {
    if (!MOVES.includes(event.key) || event.altKey || event.ctrlKey || event.metaKey) return;
    const items = [...container.querySelectorAll('button')].filter(
      (item) => !item.disabled && item.getClientRects().length > 0,
    );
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
