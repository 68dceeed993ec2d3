/*
 * Downloads one image and returns its bytes with an image type, or throws an Error whose text
 * tells an unavailable, oversized, interrupted or invalid image apart.
 */
#include "core/provider/image_fetch.hpp"

#include <memory>

#include "core/base/errors.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnavailable = "Image indisponible.";
constexpr std::string_view kTooLarge = "Image trop volumineuse.";
constexpr std::string_view kInvalid = "Image invalide.";

}  // namespace

Artwork FetchImage(const Context& context, const HttpClient& http, const std::string& address,
                   const std::string& agent) {
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    if (!agent.empty()) request.headers.Set("User-Agent", agent);
    std::unique_ptr<HttpStream> stream = http.Open(context, std::move(request));
    // Any status but 200 is refused before the body is read, other 2xx codes included.
    if (stream->Status() != 200) throw Error(std::string(kUnavailable));

    Artwork image;
    try {
        image.bytes = stream->ReadAll(kMaxImageBytes);
    } catch (const BodyTooLarge&) {
        throw Error(std::string(kTooLarge));
    } catch (const Error&) {
        // A connection that breaks off is not an image that is too large.
        if (context.Done()) context.Throw();
        // Used when the context is not done; otherwise its own error goes out first.
        throw Error(std::string(kInterruptedText));
    }
    image.type = stream->Headers().Get("Content-Type").value_or("");
    // A declared image type is kept without looking at the bytes. A missing or different one, such
    // as "application/octet-stream", leaves the decision to the content.
    if (!image.type.starts_with("image/")) image.type = SniffImageType(image.bytes);
    if (!image.type.starts_with("image/")) throw Error(std::string(kInvalid));
    return image;
}

}  // namespace vornex
