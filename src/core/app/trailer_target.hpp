#pragma once
// Where a title's trailer opens: the address made from its trailer text, and whether our own
// player plays it.

#include <string>
#include <string_view>

namespace vornex {

inline constexpr std::string_view kNoTrailer = "Bande-annonce non disponible pour ce titre.";

struct TrailerTarget {
    std::string address;
    bool mediaFile = false;  // played in our player; any other page opens outside
};

// A bare YouTube id becomes `watchPage` with the query key v. Only http and https addresses with a
// host and no user information are accepted; anything else throws Error(kNoTrailer).
TrailerTarget trailerTarget(std::string_view value, std::string_view watchPage);

}  // namespace vornex
