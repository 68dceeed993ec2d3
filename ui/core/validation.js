// Form checks in French: the browser's own messages would be in its language, and its bubbles do
// not fit the page. Each field names its messages: `data-missing` when empty, `data-invalid` when
// its form is wrong.

function messageFor(field) {
  const { validity } = field;
  if (validity.valid) return '';
  if (validity.valueMissing) return field.dataset.missing || 'Complétez ce champ.';
  return field.dataset.invalid || 'Vérifiez ce champ.';
}

// True when every field is valid; otherwise the first wrong field gets the focus and its message
// goes to `errorLine`.
export function checkForm(form, errorLine) {
  let first = null;
  for (const field of form.elements) {
    if (!field.willValidate) continue;
    const message = messageFor(field);
    if (message) field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
    if (message && !first) first = { field, message };
  }
  if (!first) return true;
  errorLine.textContent = first.message;
  first.field.focus();
  return false;
}

// Keeps a field within `max` characters as the core counts them, in code points: the browser's
// maxLength counts UTF-16 units, which would stop a name with emoji short of its limit.
export function limitCharacters(field, max) {
  field.addEventListener('input', () => {
    const characters = Array.from(field.value);
    if (characters.length > max) field.value = characters.slice(0, max).join('');
  });
}
