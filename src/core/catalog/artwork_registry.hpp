#pragma once
// The artwork cache: outside image addresses registered under opaque keys, fetched once with the
// account's user agent (provider/artwork_fetch), checked and kept in memory within fixed bounds. The
// registry itself lives in the open account's ArtworkStore (app/), under its lock; these functions
// expect the caller to hold that lock as stated.

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vornex {

inline constexpr std::string_view kArtPrefix = "/art/";
inline constexpr std::size_t kMaxAssets = 4096;
inline constexpr std::size_t kAssetsRemovedAtOnce = 512;
inline constexpr std::size_t kMaxImageBytes = 8 * 1024 * 1024;
inline constexpr std::size_t kImageMemoryCeiling = 32 * 1024 * 1024;
inline constexpr std::size_t kImageMemoryTarget = 18 * 1024 * 1024;

struct Asset {
    std::string URL;    // outside address
    std::string Agent;  // user agent for fetching it
    std::string Data;   // empty until fetched, or after being dropped
    std::string Type;
    std::chrono::system_clock::time_point At;  // registration, then last successful fetch
};

using AssetMap = std::map<std::string, std::shared_ptr<Asset>, std::less<>>;

// Image bytes and their content type, as fetched and as the artwork route serves them.
struct Artwork {
    std::string bytes;
    std::string type;
};

// Only web addresses can be fetched.
bool isWebAddress(std::string_view address);
// Hash of agent, "|" and address.
std::string assetKey(std::string_view address, std::string_view agent);

// Registers the address if needed and answers its key; above the bound the registrations with the
// earliest times go, never the one just made. Requires the write lock.
std::string registerAsset(AssetMap& assets, std::string_view address, std::string_view agent,
                          std::chrono::system_clock::time_point now);
// The same with the key assetKey made for them, so a caller that looked it up first hashes once.
void registerAssetUnder(AssetMap& assets, const std::string& key, std::string_view address,
                        std::string_view agent, std::chrono::system_clock::time_point now);
// Keeps fetched data; beyond the memory ceiling the data of other registrations is dropped until
// the total is below the target. Requires the write lock.
void storeImage(AssetMap& assets, Asset& asset, std::string data, std::string type,
                std::chrono::system_clock::time_point now);

// The image type of the MIME Sniffing standard's image signatures, or "".
std::string SniffImageType(std::string_view bytes);

}  // namespace vornex
