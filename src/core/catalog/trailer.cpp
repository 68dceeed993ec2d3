/*
 * Picks a trailer text out of two JSON values and classifies such texts by their shape alone. The
 * keys are tried in array order within one object before the next object is looked at, so a late
 * key in `info` still wins over an early one in `details`.
 */
#include "core/catalog/trailer.hpp"

#include <array>

#include "core/base/text.hpp"

namespace vornex {
namespace {

constexpr std::array<std::string_view, 5> kTrailerKeys{"youtube_trailer", "yt_trailer", "youtube_trailer_url",
                                                       "trailer_url", "trailer"};
constexpr std::array<std::string_view, 5> kMediaExtensions{".mp4", ".m3u8", ".mkv", ".webm", ".ts"};

std::string firstTrailerText(const Value& object) {
    for (std::string_view key : kTrailerKeys) {
        std::string text = Text(object[key]);
        if (!text.empty()) return text;
    }
    return {};
}

}  // namespace

std::string trailerValue(const Value& info, const Value& details) {
    for (const Value* source : {&info, &details["movie_data"], &details}) {
        std::string text = firstTrailerText(Object(*source));
        if (!text.empty()) return text;
    }
    return {};
}

bool isYouTubeID(std::string_view value) {
    return value.size() == 11 && value.find_first_of("/: .") == std::string_view::npos;
}

bool isTrailerMediaPath(std::string_view path) {
    // Lower-cased once for all the comparisons; "/a.MP4" matches, but "/a.mp4?x=1" does not, so
    // callers pass the path without its query.
    const std::string lower = LowerASCII(path);
    for (std::string_view extension : kMediaExtensions)
        if (std::string_view(lower).ends_with(extension)) return true;
    return false;
}

}  // namespace vornex
