#pragma once
// Faults of live channels that strike connections already streaming: a cut closes them, a stall
// keeps them open without another byte. Connections opened afterwards play normally, as a
// provider's reconnect would.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vornex::fake {

enum class LiveFault { None, Cut, Stall };

class LiveFaults {
public:
    // Stamp of a connection that starts now; compared in `due`.
    std::uint64_t opened();
    // Strikes every connection of `channel` open now. False for an unknown mode ("cut", "stall").
    bool strike(const std::string& channel, std::string_view mode);
    // What a connection of `channel` stamped `since` must do now.
    LiveFault due(std::string_view channel, std::uint64_t since) const;
    void clear();

private:
    struct Strike {
        std::uint64_t stamp = 0;
        LiveFault fault = LiveFault::None;
    };
    mutable std::mutex mu_;
    std::uint64_t stamps_ = 0;                            // guarded by mu_
    std::map<std::string, Strike, std::less<>> strikes_;  // guarded by mu_; the newest per channel
};

}  // namespace vornex::fake
