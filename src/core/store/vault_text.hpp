#pragma once
// The vault document's JSON text written straight from its records, in the same pass that brings
// the records to what that text reads back as: a change of a large vault then costs little more
// than writing its bytes, with no tree of values in between and no read of the text.

#include <map>
#include <string>
#include <vector>

#include "core/store/records.hpp"

namespace vornex {

struct VaultText {
    std::string text;  // the bytes of EncodeJSON(ToValue(vault)) as it was given
    // Whether the vault now equals FromValue<Vault>(ParseJSON(text)). False, the vault brought
    // only in part, when the whole text must be read to know: a record's text or key that is not
    // UTF-8, a number that a double does not hold exactly, a free-form value nested deeper than a
    // reader may accept at its place.
    bool readsBack = true;
};

// Where the large maps of the last text were cut to be written apart, by map: the next text cuts
// them at the same keys without walking them to find where. A hint only: any cut gives the same
// text.
using VaultTextCuts = std::map<const void*, std::vector<std::string>>;

// Free-form values that are not yet as the reader makes them (numbers other than finite doubles,
// text that is not UTF-8) go through their own JSON text; throws Error when that does not read
// back. The text is written into `buffer`, emptied first: a buffer kept from an earlier text saves
// growing a new one and the memory that growing it asks of the system. `cuts`, when given, is
// read and then replaced by this text's cuts.
VaultText WriteVaultText(Vault& vault, std::string buffer = {}, VaultTextCuts* cuts = nullptr);

}  // namespace vornex
