/*
 * Answers a request from an in-memory tree of files. The request path is first reduced to a plain
 * relative name, which then serves both as the exact lookup key and as the source of the content
 * type. The bytes written are views of the caller's storage, so that storage must outlive the
 * tree.
 */
#include "core/net/static_files.hpp"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "core/base/text.hpp"

namespace vornex {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

// Resolves "." and ".." inside the tree so that no path climbs above its root.
std::string cleanRelativePath(std::string_view path) {
    // The parts are views into the caller's text, which stays valid while `path` itself is
    // shortened. For "/a/../../b/./c", "a" is pushed and popped, the second ".." finds nothing to
    // pop, and the result is "b/c".
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    std::string out;
    for (std::string_view part : parts) {
        if (!out.empty()) out.push_back('/');
        out.append(part);
    }
    return out;
}

}  // namespace

std::optional<std::string_view> AssetTree::find(std::string_view path) const {
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second;
}

std::string_view ContentTypeFor(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has its dot at 2 and its
    // slash at 4, so it has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    // Lowering the case lets "LOGO.PNG" match the lower-case table.
    const std::string extension = LowerASCII(path.substr(dot));
    for (const auto& [known, type] : kContentTypes)
        if (known == extension) return type;
    return "application/octet-stream";
}

void ServeStatic(const AssetTree& assets, const LocalRequest& request, ResponseWriter& response) {
    std::string name = cleanRelativePath(request.path);
    // The original path is tested because cleaning drops the trailing slash: "/docs/" becomes
    // "docs" and then "docs/index.html", while "/docs" is looked up as a file named "docs".
    if (request.path.empty() || request.path.back() == '/')
        name += name.empty() ? "index.html" : "/index.html";
    auto bytes = assets.find(name);
    // This tests presence, not length, so an empty file is still served with 200.
    if (!bytes) return NotFound(response);
    response.setHeader("Content-Type", std::string(ContentTypeFor(name)));
    response.writeHeader(200);
    response.write(*bytes);
}

}  // namespace vornex
