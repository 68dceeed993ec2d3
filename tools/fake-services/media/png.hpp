#pragma once
// PNG images drawn by the fake itself: posters and logos that differ per seed, and images padded to
// an exact byte size for size-limit tests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornex::fake {

// RGB rows, 3 bytes per pixel.
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);
// A poster of gradients and shapes whose colours follow `seed`.
std::string posterPng(std::string_view seed, int width, int height);
// The same image grown to exactly `size` bytes with a private ancillary chunk; a size below the
// image's own gives the image unchanged.
std::string paddedPng(const std::string& png, std::size_t size);

}  // namespace vornex::fake
