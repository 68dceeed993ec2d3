#include "core/playback/stream_probe.hpp"

#include <array>

namespace vornex {

bool MayBeOtherMedia(std::string_view first) {
    // A playlist may open with a byte-order mark or white space.
    std::string_view text = first;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    if (text.starts_with("#EXTM3U")) return true;
    if (first.size() >= 8 && first.substr(4, 4) == "ftyp") return true;
    static constexpr std::array<std::string_view, 6> kMagic{
        std::string_view("\x1A\x45\xDF\xA3", 4),  // Matroska, WebM
        std::string_view("FLV", 3),
        std::string_view("\x00\x00\x01\xBA", 4),  // MPEG program stream
        std::string_view("OggS", 4),
        std::string_view("ID3", 3),  // MP3 with tags
        std::string_view("RIFF", 4),
    };
    for (const std::string_view magic : kMagic)
        if (first.starts_with(magic)) return true;
    // ADTS (AAC) and MPEG audio frames open with 11 or 12 set bits.
    return first.size() >= 2 && static_cast<unsigned char>(first[0]) == 0xFF &&
           (static_cast<unsigned char>(first[1]) & 0xE0) == 0xE0;
}

}  // namespace vornex
