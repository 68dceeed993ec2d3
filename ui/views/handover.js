// The dialogs of the experience and details screens this view opens: they register here when
// they load, so that the catalogue does not depend on them.
const openers = { reminder: null, details: null };

export function registerOpener(name, open) {
  openers[name] = open;
}

export function openReminder() {
  return openers.reminder;
}

export function openDetails() {
  return openers.details;
}
