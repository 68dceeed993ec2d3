#pragma once
// Image hosts: posters, logos and backdrops in several formats, and images served wrongly on
// purpose (a PNG as application/octet-stream or untyped, an HTML page as image/png), plus PNGs of
// an exact size. Paths: <host>/<form>/<seed>.<extension>; covers (<host>/cover/movie-501.jpg) carry
// the catalogue title.

#include <optional>

#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

// The image host prefix `path` falls under, with its user-agent rule.
struct ImageHost {
    std::string path;
    std::vector<std::string> acceptedAgents;
};

std::optional<ImageHost> imageHostFor(const World& world, std::string_view path);
void handleImage(const ImageHost& host, const Request& request, Exchange& exchange, World& world);

}  // namespace vornex::fake
