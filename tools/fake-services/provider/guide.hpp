#pragma once
// Programme guides of live channels, in the two shapes of the player API: the full table
// (get_simple_data_table, with has_archive) and the short list of what is on now and next
// (get_short_epg). Titles and descriptions travel in Base64, as providers send them.

#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

struct Programme {
    std::string id;
    long long start = 0;
    long long end = 0;
    std::string title;
    std::string description;
    bool archive = false;
    json::object extra;  // category, genre, sport when the scenario gives them
};

// The channel's programmes around `now`: the scenario's "_guide" entries, or a generated schedule.
std::vector<Programme> programmesOf(const json::object& channel, const std::string& zone, long long now);

// "_guide_mode": "fail": both guide actions answer a server error.
bool guideFails(const json::object& channel);

json::object simpleDataTable(const json::object& channel, const std::string& zone, long long now);
json::object shortEpg(const json::object& channel, const std::string& zone, long long now, long long limit);

std::string base64(std::string_view bytes);

}  // namespace vornex::fake
