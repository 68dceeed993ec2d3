/*
 * Draws seeded poster images and packs pixels into PNG files. posterPng turns a hash of the seed
 * into three colours and a disc position, paints an RGB buffer and hands it to encodePng, which
 * frames the rows, deflates them with zlib and writes the chunks. paddedPng works on a finished
 * file and relies on its last 12 bytes being the empty IEND chunk that encodePng writes.
 */
#include "media/png.hpp"

#include <zlib.h>

#include <cmath>
#include <stdexcept>

#include "stable_hash.hpp"

namespace vornex::fake {

namespace {

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length field counts the data alone, while the CRC covers type and data together, hence the
// joined body.
void putChunk(std::string& out, std::string_view type, std::string_view data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

struct Colour {
    double r, g, b;
};

// Takes the low 24 bits, one byte per channel, so a channel runs from 40 to 40 + 255 * 0.6 = 193.
Colour colourFrom(std::uint64_t bits) {
    // Muted, pleasant tones: no channel fully dark or fully bright.
    return {40.0 + (bits & 0xFF) * 0.6, 40.0 + ((bits >> 8) & 0xFF) * 0.6,
            40.0 + ((bits >> 16) & 0xFF) * 0.6};
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
                   width * 3);
    }
    // compressBound gives the worst case; compress2 then overwrites packedSize with the real
    // length, which the resize below cuts to.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // The explicit length is needed because the zero bytes would otherwise end the literal early.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", "");
    return png;
}

std::string posterPng(std::string_view seed, int width, int height) {
    std::uint64_t bits = stableHash(seed) * 0x9E3779B97F4A7C15ull;
    // top uses bits 0-23, bottom bits 24-47, and the disc the complement of bits 16-39, so it
    // tends to stand out from both.
    Colour top = colourFrom(bits), bottom = colourFrom(bits >> 24), disc = colourFrom(~bits >> 16);
    // Bits 48-55 place the centre between 0.3 and about 0.7 of the width.
    double cx = width * (0.3 + ((bits >> 48) & 0xFF) / 640.0), cy = height * 0.4, radius = width * 0.28;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        double t = static_cast<double>(y) / height;
        for (int x = 0; x < width; ++x) {
            Colour c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                     top.b + (bottom.b - top.b) * t};
            double distance = std::hypot(x - cx, y - cy);
            if (distance < radius) {
                // The disc colour weighs 0.75 at the centre and falls to 0.45 at the rim.
                double blend = 0.75 * (1.0 - distance / radius * 0.4);
                c = {c.r + (disc.r - c.r) * blend, c.g + (disc.g - c.g) * blend,
                     c.b + (disc.b - c.b) * blend};
            }
            if (y > height * 0.78) c = {c.r * 0.55, c.g * 0.55, c.b * 0.55};  // band where a title would sit
            auto* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            pixel[0] = static_cast<std::uint8_t>(c.r);
            pixel[1] = static_cast<std::uint8_t>(c.g);
            pixel[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    return encodePng(width, height, rgb);
}

std::string paddedPng(const std::string& png, std::size_t size) {
    constexpr std::size_t kChunkOverhead = 12;
    constexpr std::size_t kEndChunk = 12;
    // A chunk costs 12 bytes even when empty. For a 1000-byte image, 1011 returns it unchanged,
    // 1012 adds an empty chunk and 1100 adds one with 88 zero bytes.
    if (size < png.size() + kChunkOverhead) return png;
    std::string out = png.substr(0, png.size() - kEndChunk);
    // The lower-case first letter marks the chunk as ancillary and the second as private, so
    // decoders that do not know it skip it. It goes before IEND, which must stay last.
    putChunk(out, "vxPd", std::string(size - png.size() - kChunkOverhead, '\0'));
    out += png.substr(png.size() - kEndChunk);
    return out;
}

}  // namespace vornex::fake
