#pragma once
// A movie folder whose details answer slowly and name a cast that the list does not carry, so that
// a title can be found by an actor only once its details are loaded (the player's actor index).
// Scenario: "generate": {"slow_movies": {"count": N, "latency_ms": M, "category_id": "800"}}.

#include <cstddef>
#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

inline constexpr long long kSlowMovieIdBase = 280000;

struct SlowFolder {
    json::object category;
    std::vector<json::object> items;  // with "_details_latency_ms" and the cast under "_info"
};

// Title n (from 1) is "Film lent n" with the cast "Acteur lent nnn, Camille Laurent" (n on three
// digits) in its details only.
SlowFolder slowMovies(const json::object& spec);

}  // namespace vornex::fake
