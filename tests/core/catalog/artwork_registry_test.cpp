/*
 * Checks image type detection from leading bytes, then the asset registry and its two limits, one
 * on the number of entries and one on the bytes of image data. Passing the first removes whole
 * registrations, while passing the second only empties stored data. Times are handed in by the
 * tests, so the eviction order does not depend on a clock.
 */
#include "core/catalog/artwork_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vornex {
namespace {

using namespace std::string_literals;
using Time = std::chrono::system_clock::time_point;

Time at(int seconds) {
    return Time(std::chrono::seconds(seconds));
}

TEST(SniffImageType, ImageSignaturesOnly) {
    struct Case {
        std::string bytes, type;
    };
    // The s suffix keeps the NUL bytes that a plain C string would end at. RIFF alone is not
    // enough: the name after the four size bytes tells WEBP from WAVE.
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n rest"s, "image/png"},
        {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
        {"GIF89a..."s, "image/gif"},
        {"GIF87a"s, "image/gif"},
        {"RIFF\x10\x20\x30\x40WEBPVP8 "s, "image/webp"},
        {"BM\x00\x00"s, "image/bmp"},
        {"\x00\x00\x01\x00\x01"s, "image/x-icon"},
        {"\x00\x00\x02\x00"s, "image/x-icon"},
        {"\x89PNG\r\n\x1A"s, ""},  // cut short
        {"<!DOCTYPE html><html>"s, ""},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, ""},
        {"RIFF\x10\x20\x30\x40WAVEfmt "s, ""},
        {""s, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SniffImageType(c.bytes), c.type) << c.bytes;
}

TEST(AssetRegistry, KeyOfAgentAndAddress) {
    AssetMap assets;
    const std::string key = registerAsset(assets, "http://h/a.png", "agent", at(1));
    EXPECT_EQ(key, assetKey("http://h/a.png", "agent"));
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(registerAsset(assets, "http://h/a.png", "agent", at(2)), key);
    EXPECT_EQ(assets.at(key)->At, at(1));  // registering again keeps the first registration
    // The agent is part of the key, so one address can be registered once per agent.
    EXPECT_NE(registerAsset(assets, "http://h/a.png", "other", at(3)), key);
    EXPECT_TRUE(isWebAddress("https://x") && isWebAddress("http://x"));
    EXPECT_FALSE(isWebAddress("ftp://x") || isWebAddress("") || isWebAddress("HTTP://x"));
}

TEST(AssetRegistry, BeyondTheBoundTheEarliestFiveHundredTwelveGo) {
    AssetMap assets;
    // Times fall as i rises, so the last entries added are the earliest; eviction by insertion
    // order would fail here.
    for (int i = 0; i < 4096; ++i) registerAsset(assets, "http://h/" + std::to_string(i), "", at(10000 - i));
    EXPECT_EQ(assets.size(), 4096u);
    // The newest registration carries the earliest time of all and still stays.
    const std::string newest = registerAsset(assets, "http://h/new", "", at(0));
    // 4096 entries plus the new one, less the 512 evicted, leaves 3585.
    EXPECT_EQ(assets.size(), 4096u + 1 - 512);
    EXPECT_TRUE(assets.contains(newest));
    for (int i = 0; i < 4096; ++i) {
        // Times 10000 - i: the 512 earliest are i = 3584…4095.
        EXPECT_EQ(assets.contains(assetKey("http://h/" + std::to_string(i), "")), i < 3584) << i;
    }
}

TEST(AssetRegistry, DataAboveTheCeilingIsTrimmedBelowTheTarget) {
    AssetMap assets;
    // Four MiB each, so the eight images below fill 32 MiB.
    const std::size_t image = 4 * 1024 * 1024;
    for (int i = 0; i < 8; ++i) {
        const std::string key = registerAsset(assets, "http://h/" + std::to_string(i), "", at(i));
        storeImage(assets, *assets.at(key), std::string(image, 'x'), "image/png", at(100 + i));
    }
    std::size_t total = 0;
    for (const auto& [key, asset] : assets) total += asset->Data.size();
    EXPECT_EQ(total, 8 * image);  // exactly at the ceiling: nothing dropped

    const std::string key = registerAsset(assets, "http://h/last", "", at(9));
    // This reference is used after storeImage has trimmed, so trimming must leave the entry in
    // place.
    Asset& last = *assets.at(key);
    // The ninth image would bring the total to 36 MiB, which sets off the trimming.
    storeImage(assets, last, std::string(image, 'y'), "image/jpeg", at(200));
    total = 0;
    for (const auto& [k, asset] : assets) total += asset->Data.size();
    EXPECT_LT(total, kImageMemoryTarget);
    EXPECT_EQ(last.Data.size(), image);  // the image just stored is kept
    EXPECT_EQ(last.Type, "image/jpeg");
    // Storing an image moves the time on from the 9 given at registration.
    EXPECT_EQ(last.At, at(200));
    EXPECT_EQ(assets.size(), 9u);  // dropped data, not registrations
}

}  // namespace
}  // namespace vornex
