#pragma once
// The vault document's JSON text written straight from its records, and the records brought to
// what that text reads back as, both without the tree of values in between: a change of a large
// vault then costs little more than writing its bytes.

#include <string>

#include "core/store/records.hpp"

namespace vornex {

// The bytes of EncodeJSON(ToValue(vault)), in a string made room for `expectedSize` bytes first
// (the size of the last text saves growing it step by step).
std::string VaultText(const Vault& vault, std::size_t expectedSize = 0);

// Makes `vault` equal to FromValue<Vault>(ParseJSON(VaultText(vault))) without reading the text:
// free-form values that are not yet as the reader makes them (numbers other than finite doubles,
// text that is not UTF-8) go through their own JSON text. Answers false, having brought only part
// of it, when the whole text must be read to know: a record's text or key that is not UTF-8, a
// number that a double does not hold exactly, a free-form value nested deeper than a reader may
// accept at its place. Throws Error when a free-form value's text does not read back.
bool BringToReadBackForm(Vault& vault);

}  // namespace vornex
