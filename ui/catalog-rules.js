// Text rules shared by the catalogue screens. A plain script that publishes `VORNEXRules`, so that
// it also loads without a module system; under CommonJS it exports the same object.
(function publish(root) {
  // Accents and case do not count: "Séries" and "series" compare equal.
  function normalized(text) {
    return String(text ?? '')
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .toLowerCase();
  }

  const rules = Object.freeze({ normalized });
  root.VORNEXRules = rules;
  if (typeof module === 'object' && module && module.exports) module.exports = rules;
})(globalThis);
