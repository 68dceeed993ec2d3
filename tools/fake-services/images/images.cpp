/*
 * Answers requests for pictures under the scenario's image hosts. imageHostFor picks the host
 * whose path leads the request path, and handleImage takes that host, checks method, user agent
 * and path shape, then has render build the response from form, seed and extension. The same seed
 * keeps giving the same stock picture or colour, because both come from stableHash. Whatever
 * render cannot serve comes back as nullopt and turns into a 404.
 */
#include "images/images.hpp"

#include <fstream>
#include <sstream>

#include "media/fixtures.hpp"
#include "media/png.hpp"
#include "stable_hash.hpp"

namespace vornex::fake {

namespace {

constexpr long long kMaxSized = 64LL << 20;

// A file that cannot be opened gives an empty string, not an error.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The empty check must come before the modulo, which would otherwise divide by zero. With six
// files, a hash of 14 picks index 2.
std::string pick(const std::vector<std::filesystem::path>& files, const std::string& seed) {
    if (files.empty()) return {};
    return fileBytes(files[stableHash(seed) % files.size()]);
}

std::string svg(const std::string& seed) {
    std::uint64_t bits = stableHash(seed);
    // Exactly "#", six digits and the terminator; the mask below keeps the number within six
    // digits, so 0x12ABCDEF gives "#abcdef".
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06llx", static_cast<unsigned long long>(bits & 0xFFFFFF));
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"450\">") +
           "<rect width=\"300\" height=\"450\" fill=\"" + colour + "\"/>" +
           "<circle cx=\"150\" cy=\"180\" r=\"90\" fill=\"#ffffff\" fill-opacity=\"0.35\"/></svg>";
}

const std::string kHtml =
    "<!DOCTYPE html><html><head><title>Erreur</title></head><body>Page introuvable</body></html>";

// An empty type adds no Content-Type, which the "untyped" form relies on.
Response image(std::string bytes, const std::string& type) {
    Response response{200, {}, std::move(bytes)};
    if (!type.empty()) response.headers.emplace_back("Content-Type", type);
    response.headers.emplace_back("Cache-Control", "max-age=3600");
    return response;
}

// "movie-501" → the name of movie 501 in the first catalogue that has it.
std::optional<std::string> catalogueTitle(const World& world, const std::string& seed) {
    // Cut at the first dash, so an id may hold dashes itself: "movie-a-1" looks up "a-1".
    auto dash = seed.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string kindName = seed.substr(0, dash), id = seed.substr(dash + 1);
    // Any unknown name lands on Live here; the next line rejects it before kind is used.
    Kind kind = kindName == "movie" ? Kind::Movie : kindName == "series" ? Kind::Series : Kind::Live;
    if (kindName != "movie" && kindName != "series" && kindName != "live") return std::nullopt;
    for (const auto& provider : world.providers()) {
        if (const CatalogItem* item = provider.catalog->find(kind, id))
            return textOf(member(provider.catalog->object(kind, *item), "name"));
    }
    return std::nullopt;
}

// The octet, untyped, html and page forms ignore the extension; the others need the matching one.
std::optional<Response> render(const std::string& form, const std::string& seed, const std::string& extension,
                               const World& world) {
    const MediaFiles& media = world.media();
    if (form == "poster" && extension == "png") return image(posterPng(seed, 300, 450), "image/png");
    if (form == "logo" && extension == "png") return image(posterPng(seed, 256, 256), "image/png");
    if (form == "poster" && extension == "jpg") return image(pick(media.posters, seed), "image/jpeg");
    if (form == "cover" && extension == "jpg") {
        auto title = catalogueTitle(world, seed);
        if (!title) return std::nullopt;
        std::string poster = titledPoster(media.folder / "covers", seed, *title);
        // An empty poster means the title could not be drawn, so a stock poster chosen by the same
        // seed stands in.
        return image(poster.empty() ? pick(media.posters, seed) : poster, "image/jpeg");
    }
    if (form == "backdrop" && extension == "jpg") return image(pick(media.backdrops, seed), "image/jpeg");
    if (form == "gif" && extension == "gif") return image(fileBytes(media.gif), "image/gif");
    if (form == "svg" && extension == "svg") return image(svg(seed), "image/svg+xml");
    if (form == "octet") return image(posterPng(seed, 120, 180), "application/octet-stream");
    if (form == "untyped") return image(posterPng(seed, 120, 180), "");
    if (form == "html") return image(kHtml, "image/png");
    if (form == "page") return image(kHtml, "text/html; charset=utf-8");
    if (form == "sized" && extension == "png") {
        // The seed becomes a JSON string, so numberOf accepts it only if it is wholly a decimal
        // number: "2048" gives 2048, "2048x" gives -1 and a 404.
        long long size = numberOf(json::value(seed), -1);
        if (size < 0 || size > kMaxSized) return std::nullopt;
        return image(paddedPng(posterPng("sized", 64, 64), static_cast<std::size_t>(size)), "image/png");
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImageHost> imageHostFor(const World& world, std::string_view path) {
    const json::value& hosts = member(world.scenario(), "image_hosts");
    std::vector<ImageHost> known;
    for (const auto& value : arrayOf(hosts)) {
        const json::object& host = objectOf(value);
        ImageHost entry{textOf(member(host, "path")), {}};
        for (const auto& agent : arrayOf(member(host, "accepted_user_agents")))
            entry.acceptedAgents.push_back(textOf(agent));
        known.push_back(std::move(entry));
    }
    // Only an absent or null list brings in the default host; an empty array leaves no image host
    // at all.
    if (hosts.is_null()) known.push_back({"/img", {}});
    for (auto& host : known) {
        // The added slash makes "/img" match "/img/poster/a.png" but not "/images/a.png". The
        // first match wins, so a nested prefix must be listed before its parent.
        if (!host.path.empty() && path.starts_with(host.path + "/")) return host;
    }
    return std::nullopt;
}

void handleImage(const ImageHost& host, const Request& request, Exchange& exchange, World& world) {
    if (request.method != "GET" && request.method != "HEAD")
        return exchange.send(Response::text(405, "Method Not Allowed\n"));
    std::string agent = request.header("User-Agent").value_or("");
    // Agents are compared whole, and a missing header counts as an empty one. An empty list
    // accepts everyone.
    if (!host.acceptedAgents.empty() &&
        std::find(host.acceptedAgents.begin(), host.acceptedAgents.end(), agent) == host.acceptedAgents.end())
        return exchange.send(Response::text(403, "Forbidden\n"));
    // Relies on host.path being the start of rawPath: "/img/poster/a.png" under "/img" leaves the
    // form and the file name.
    auto segments = pathSegments(std::string_view(request.rawPath).substr(host.path.size()));
    if (segments.size() != 2) return exchange.send(Response::text(404, "Not Found\n"));
    const std::string& name = segments[1];
    // The last dot counts, so "a.b.png" has seed "a.b" and extension "png".
    auto dot = name.rfind('.');
    std::string seed = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto response = render(segments[0], seed, extension, world);
    exchange.send(response ? *response : Response::text(404, "Not Found\n"));
}

}  // namespace vornex::fake
