/*
 * Builds a folder of numbered movies that each carry a details delay, 60 ms unless the spec sets
 * one. A count of zero or less gives the category with no movies.
 */
#include "provider/slow_folder.hpp"

#include <cstdio>

namespace vornex::fake {

SlowFolder slowMovies(const json::object& spec) {
    const long long count = numberOf(member(spec, "count"), 0);
    const long long latency = numberOf(member(spec, "latency_ms"), 60);
    std::string category = textOf(member(spec, "category_id"));
    // A category from the spec must start with a number, as std::stoll throws otherwise.
    if (category.empty()) category = "800";
    SlowFolder folder;
    folder.category = {{"category_id", category}, {"category_name", "Films lents"}, {"parent_id", 0}};
    for (long long n = 1; n <= count; ++n) {
        char actor[32];
        // Padded to three digits, so movie 7 gets "Acteur lent 007".
        std::snprintf(actor, sizeof actor, "Acteur lent %03lld", n);
        folder.items.push_back({{"stream_id", kSlowMovieIdBase + n},
                                {"name", "Film lent " + std::to_string(n)},
                                {"category_id", category},
                                {"category_ids", json::array{std::stoll(category)}},
                                {"_details_latency_ms", latency},
                                {"_info", {{"cast", std::string(actor) + ", Camille Laurent"}}}});
    }
    return folder;
}

}  // namespace vornex::fake
