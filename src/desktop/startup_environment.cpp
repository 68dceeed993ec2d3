/*
 * Copies the process environment and looks names up in the copy, which later setenv calls do not
 * change.
 */
#include "desktop/startup_environment.hpp"

#include <unistd.h>

namespace vornex {

Environment Environment::Current() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return Environment(std::move(entries));
}

std::optional<std::string> Environment::Get(std::string_view name) const {
    // The '=' test keeps LANG from matching LANGUAGE=fr; an entry "NAME=" gives an empty string,
    // not nothing.
    for (const std::string& entry : entries_)
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace vornex
