#include "core/provider/artwork_fetch.hpp"

#include <array>
#include <memory>

#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnavailable = "Image indisponible.";
constexpr std::string_view kTooLarge = "Image trop volumineuse.";
constexpr std::string_view kInvalid = "Image invalide.";

// Image types with no signature to sniff, taken on the answer's word.
constexpr std::array<std::string_view, 2> kUnsniffableTypes{"image/svg+xml", "image/avif"};

// The type the bytes show, else a listed type the answer names; never the answer's own text,
// which is served again to the page.
std::string imageType(std::string_view declared, std::string_view bytes) {
    std::string sniffed = SniffImageType(bytes);
    if (!sniffed.empty()) return sniffed;
    const std::string essence = LowerASCII(TrimSpaces(declared.substr(0, declared.find(';'))));
    for (std::string_view type : kUnsniffableTypes)
        if (essence == type) return std::string(type);
    return {};
}

}  // namespace

Artwork FetchImage(const Context& context, const HttpClient& http, const std::string& address,
                   const std::string& agent) {
    HttpRequest request;
    request.method = "GET";
    request.url = address;
    if (!agent.empty()) request.headers.Set("User-Agent", agent);
    std::unique_ptr<HttpStream> stream = http.Open(context, std::move(request));
    if (stream->Status() != 200) throw Error(std::string(kUnavailable));

    Artwork image;
    try {
        image.bytes = stream->ReadAll(kMaxImageBytes);
    } catch (const BodyTooLarge&) {
        throw Error(std::string(kTooLarge));
    } catch (const Error&) {
        // A connection that breaks off is not an image that is too large.
        if (context.Done()) context.Throw();
        throw Error(std::string(kInterruptedText));
    }
    image.type = imageType(stream->Headers().Get("Content-Type").value_or(""), image.bytes);
    if (image.type.empty()) throw Error(std::string(kInvalid));
    return image;
}

}  // namespace vornex
