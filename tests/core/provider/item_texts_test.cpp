// A provider list whose item holds one huge text keeps a bounded part of it, whichever reader
// takes the answer.

#include <gtest/gtest.h>

#include "core/catalog/catalog_list.hpp"
#include "core/provider/media_mapping.hpp"

namespace vornex {
namespace {

TEST(ItemTexts, AHugeTextIsCutBetweenCharacters) {
    std::string name;
    for (int i = 0; i < 500'000; ++i) name += "é";  // a megabyte
    const std::string answer =
        R"([{"stream_id": "1", "name": ")" + name + R"(", "plot": ")" + name + R"("}])";
    for (const auto& list :
         {IngestCatalog("movie", "all", answer), catalogItems("movie", "all", ParseJSON(answer))}) {
        ASSERT_EQ(list->size(), 1u);
        const Media item = list->media(0);
        EXPECT_LE(item.name.size(), 8u * 1024);
        EXPECT_GE(item.name.size(), 8u * 1024 - 1);
        EXPECT_EQ(item.name, name.substr(0, item.name.size()));
        EXPECT_EQ(item.name.size() % 2, 0u);  // whole two-byte characters only
        EXPECT_EQ(item.plot, item.name);
    }
}

}  // namespace
}  // namespace vornex
