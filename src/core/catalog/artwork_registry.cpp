/*
 * Keeps a map of outside images within two bounds, one on the number of registrations and one on
 * the bytes of image data. Registering hashes agent and address into a key and adds an entry
 * without data; storeImage later fills that entry. Too many entries cause whole registrations to
 * be erased, whereas too much data only empties the Data of other entries. Every map value must be
 * non-null, since the passes over the map dereference it.
 */
#include "core/catalog/artwork_registry.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/crypto.hpp"

namespace vornex {
namespace {

// One row of the standard's image type pattern table: bytes compared under a mask.
struct Signature {
    std::string_view pattern;
    std::string_view mask;
    std::string_view type;
};

using namespace std::string_view_literals;

// The sv suffix keeps the zero bytes, at which a plain C string would end. Pattern and mask must
// be equally long, and a pattern byte under a zero mask must itself be zero, as in the RIFF row,
// where those four positions then match anything.
const std::array<Signature, 8> kImageSignatures{{
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"},
    {"BM"sv, "\xFF\xFF"sv, "image/bmp"},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"},
}};

bool matches(std::string_view bytes, const Signature& signature) {
    if (bytes.size() < signature.pattern.size()) return false;
    for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
        // All three operands are plain char, so bytes above 0x7F promote to int alike and compare
        // equal whether char is signed or not.
        if ((bytes[i] & signature.mask[i]) != signature.pattern[i]) return false;
    }
    return true;
}

std::size_t totalData(const AssetMap& assets) {
    std::size_t total = 0;
    for (const auto& [key, asset] : assets) total += asset->Data.size();
    return total;
}

// The 512 registrations with the earliest times, the new one excepted, in one pass.
void removeEarliest(AssetMap& assets, std::string_view keep) {
    // Iterators can be collected first because erasing from a std::map invalidates only the erased
    // one.
    std::vector<AssetMap::iterator> candidates;
    candidates.reserve(assets.size());
    for (auto entry = assets.begin(); entry != assets.end(); ++entry)
        if (entry->first != keep) candidates.push_back(entry);
    const std::size_t count = std::min(kAssetsRemovedAtOnce, candidates.size());
    auto earlier = [](AssetMap::iterator a, AssetMap::iterator b) { return a->second->At < b->second->At; };
    // Moves the `count` earliest to the front without sorting the rest. Going from 4097 entries to
    // 3585 leaves room for 511 more before the next pass.
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count),
                     candidates.end(), earlier);
    for (std::size_t i = 0; i < count; ++i) assets.erase(candidates[i]);
}

}  // namespace

bool isWebAddress(std::string_view address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

std::string assetKey(std::string_view address, std::string_view agent) {
    std::string text(agent);
    // The agent is part of the key, so one address fetched under two agents has two entries.
    text += '|';
    text += address;
    return Hash(text);
}

std::string registerAsset(AssetMap& assets, std::string_view address, std::string_view agent,
                          std::chrono::system_clock::time_point now) {
    std::string key = assetKey(address, agent);
    registerAssetUnder(assets, key, address, agent, now);
    return key;
}

void registerAssetUnder(AssetMap& assets, const std::string& key, std::string_view address,
                        std::string_view agent, std::chrono::system_clock::time_point now) {
    auto [position, added] = assets.try_emplace(key);
    // A known key keeps its data and its time: registering again does not make it younger.
    if (!added) return;
    position->second = std::make_shared<Asset>(Asset{std::string(address), std::string(agent), {}, {}, now});
    if (assets.size() > kMaxAssets) removeEarliest(assets, key);
}

void storeImage(AssetMap& assets, Asset& asset, std::string data, std::string type,
                std::chrono::system_clock::time_point now) {
    asset.Data = std::move(data);
    asset.Type = std::move(type);
    asset.At = now;
    std::size_t total = totalData(assets);
    if (total <= kImageMemoryCeiling) return;
    // Goes in key order, not by age. With seven images of 5 MiB, 35 exceeds the ceiling of 32, and
    // four are dropped (30, 25, 20, 15) before the total is below 18.
    for (auto& [key, other] : assets) {
        if (total < kImageMemoryTarget) break;
        if (other.get() == &asset) continue;
        total -= other->Data.size();
        // Swapping with an empty string releases the buffer, which clear() would normally keep
        // allocated.
        std::string().swap(other->Data);
    }
}

std::string SniffImageType(std::string_view bytes) {
    for (const Signature& signature : kImageSignatures)
        if (matches(bytes, signature)) return std::string(signature.type);
    return {};
}

}  // namespace vornex
