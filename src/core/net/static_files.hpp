#pragma once
// The web front-end's files, carried in the executable, and their serving.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/local_http.hpp"

namespace vornex {

struct EmbeddedFile {
    std::string_view path;  // relative to the tree's root: "index.html", "vendor/qrcode.js"
    std::string_view bytes;
};

// A read-only tree of files; the bytes stay where the caller keeps them.
class AssetTree {
public:
    AssetTree() = default;
    template <class Files>
    explicit AssetTree(const Files& files) {
        for (const EmbeddedFile& file : files) files_.emplace(std::string(file.path), file.bytes);
    }

    std::optional<std::string_view> find(std::string_view path) const;
    std::size_t size() const { return files_.size(); }

private:
    std::map<std::string, std::string_view, std::less<>> files_;
};

// Content type for a file name's extension; "application/octet-stream" when unknown.
std::string_view ContentTypeFor(std::string_view path);

// GET semantics: "/" and any path ending in "/" give that folder's index.html; a missing file is 404.
void ServeStatic(const AssetTree& assets, const LocalRequest& request, ResponseWriter& response);

}  // namespace vornex
