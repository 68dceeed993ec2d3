#pragma once
// Where a title's trailer is found in its details, and the two text rules that decide how it opens.

#include <string>
#include <string_view>

#include "core/base/json.hpp"

namespace vornex {

// The first non-empty trailer text of `info`, then of the details' `movie_data`, then of the details
// themselves; "" when there is none.
std::string trailerValue(const Value& info, const Value& details);

// Eleven characters with no "/", ":", " " or ".": a bare YouTube video id.
bool isYouTubeID(std::string_view value);

// Whether the path of an address names a media file our own player opens (.mp4, .m3u8, .mkv,
// .webm, .ts, in any case).
bool isTrailerMediaPath(std::string_view path);

}  // namespace vornex
