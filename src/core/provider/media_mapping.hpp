#pragma once
// Provider items to Media: one set of rules, read either from a generic value or straight from
// the bytes of a large list answer, so that a list of 100,000 items never becomes a tree of values.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/json.hpp"
#include "core/base/large_buffer.hpp"
#include "core/store/records.hpp"

namespace vornex {

class CatalogList;

// One provider item of a list of `kind`; EPGChannel is left to the list reader.
Media cleanMedia(std::string_view kind, const Value& item);

// The items of a list answer as the catalogue keeps them: mapped, with their guide channel,
// without those lacking a numeric identifier, filed under `folder` when they name no category,
// and for `replay` only those with an archive. Anything but an array gives an empty list.
std::shared_ptr<const CatalogList> catalogItems(std::string_view kind, std::string_view folder,
                                                const Value& answer);
// The same, read from the answer's text; malformed text (or text that is not UTF-8) throws
// Error("JSON invalide.").
std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 std::string_view answer);
// The same, parsed where the answer lies rather than from a padded copy.
std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 const LargeText& answer);

// A list answer read while it arrives: the parts it holds whole, cut between elements as
// AnswerParts cuts, are read on other threads while later bytes still arrive. The result is
// IngestCatalog's on the whole text, errors included.
class StreamedIngest {
public:
    StreamedIngest(std::string_view kind, std::string_view folder);
    // Waits for the parts being read.
    ~StreamedIngest();
    StreamedIngest(const StreamedIngest&) = delete;
    StreamedIngest& operator=(const StreamedIngest&) = delete;

    // The answer's text, which the receiver appends to.
    LargeText& Text() { return text_; }
    // After each piece appended: `expected` is the answer's length when the text was reserved for
    // it, so that it never moves (0 when unknown).
    void Arrived(std::size_t expected);
    // Once the whole answer is in.
    std::shared_ptr<const CatalogList> Finish();

private:
    struct Reading;
    std::string kind_, folder_;
    LargeText text_;
    std::unique_ptr<Reading> reading_;  // the parts being read; destroyed before the text
};

}  // namespace vornex
