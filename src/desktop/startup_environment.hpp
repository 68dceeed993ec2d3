#pragma once
// The environment the program was started with, before the player pointed http_proxy at its own
// proxy and VLC_PLUGIN_PATH at its plug-ins: what the programs we start for the user inherit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornex {

class Environment {
public:
    // A copy of the process's environment now.
    static Environment Current();
    explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}

    std::optional<std::string> Get(std::string_view name) const;
    // "NAME=value", as execve takes them.
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

}  // namespace vornex
