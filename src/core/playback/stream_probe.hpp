#pragma once
// What the first bytes of a live channel say when they hold no transport stream: media of another
// kind the player reads by itself, or bytes no player can show. Pure code, no I/O.

#include <cstddef>
#include <string_view>

namespace vornex {

// Told at once, instead of a player that waits for a picture that never comes.
inline constexpr std::string_view kUnplayableStream =
    "Cette chaîne n’envoie pas d’image lisible pour le moment. Choisissez-en une autre ou réessayez plus "
    "tard.";

// A connection whose first this many bytes went less than half into packets carries no transport
// stream: a real one loses at most a packet to its first sync, random bytes nearly all of them.
inline constexpr std::size_t kStreamProbeBytes = 64 * 1024;

// Whether bytes that hold no transport stream may still be media the player opens itself: an HLS
// playlist, MP4, Matroska or WebM, FLV, an MPEG program stream, Ogg, ADTS or MP3 audio.
bool MayBeOtherMedia(std::string_view firstBytes);

}  // namespace vornex
