#pragma once
// Fetching one registered image from its outside address for the artwork cache.

#include <string>

#include "core/base/context.hpp"
#include "core/catalog/artwork_registry.hpp"

namespace vornex {

class HttpClient;

// One GET of the address with the agent (no agent header when empty), checked: status 200, at most
// 8 MiB, an image type sniffed from the bytes (for SVG and AVIF, named by the answer). Throws the
// user's text, or the request's own error.
Artwork FetchImage(const Context& context, const HttpClient& http, const std::string& address,
                   const std::string& agent);

}  // namespace vornex
