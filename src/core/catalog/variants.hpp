#pragma once
// When several provider entries are versions of one title: normalised text, the year inside a
// text, the canonical key that versions share, the quality rank that orders them, and grouping.
//
// The rules are defined by the package's text patterns; the hot paths match them by scanning
// ASCII word runs instead of running the expressions, and fall back to the expressions for the
// rare names whose case folding reaches outside ASCII (the long s and the Kelvin sign).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/records.hpp"

namespace vornex {

// Lower case; é è ê ë à â ä ù û ü î ï ô ö ç to their plain letter; every character that is
// neither a letter nor a decimal digit (any script) becomes one space.
std::string norm(std::string_view text);
// The same, appended to `out`.
void appendNorm(std::string& out, std::string_view text);
// The first run of four ASCII digits between 1900 and 2099, or "".
std::string year(std::string_view text);
// The same as a number: 0 when there is none.
int yearNumber(std::string_view text);

// kind|title|year: equal keys mean versions of one title.
std::string canonicalMedia(const Media& media);
std::string canonicalKey(std::string_view kind, std::string_view name, std::string_view releaseYear);
// The same, appended to `key`.
void appendCanonicalKey(std::string& key, std::string_view kind, std::string_view name,
                        std::string_view releaseYear);
// 4 for 4K/UHD/2160P, 3 for FHD/1080P/FULL HD, 2 for HD/720P, 1 for SD/480P, else 0.
int qualityRank(const Media& media);
int qualityRankOfName(std::string_view name);

struct MediaGroups {
    std::vector<Media> list;               // the first entry of each key, in list order
    TextMap<std::vector<Media>> versions;  // by key, best quality first
};
MediaGroups groupMedia(const std::vector<Media>& list);

}  // namespace vornex
