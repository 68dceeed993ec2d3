#pragma once
// An optional floor on the bit rate of the endless live channels, for benchmarks that need a
// heavier stream than the clip: VORNEX_FAKE_LIVE_BITRATE (bits per second) pads the stream with
// null packets so that it carries at least that many bits per second of its own clock.

#include <cstdint>
#include <string>

namespace vornex::fake {

// The floor, 0 when none is set.
std::uint64_t LiveBitrate();

// Appends null packets to `buffer` until `sent` (bytes so far, updated) reaches what `rate` asks for
// after `elapsed27MHz` of stream time.
void PadLiveStream(std::string& buffer, std::uint64_t& sent, std::uint64_t rate, std::uint64_t elapsed27MHz);

}  // namespace vornex::fake
