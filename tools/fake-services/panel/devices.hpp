#pragma once
// Installations as the panel knows them: each id is tied to the key it first came with, its
// presence reports are kept in arrival order, and it has a queue of device commands that stay
// until acknowledged. Tests add commands and read the reports through the control interface.

#include <map>
#include <mutex>
#include <string>

#include "json_util.hpp"

namespace vornex::fake {

class Devices {
public:
    enum class Check { Ok, WrongKey, StaleSequence };

    // Ties `id` to `key` on first sight; later calls must bring the same key.
    Check admit(const std::string& id, const std::string& key);
    // A report whose sequence is not above the installation's last one is refused and not kept.
    Check report(const std::string& id, const std::string& key, long long sequence, json::object entry);
    json::array reports() const;

    void addCommand(const std::string& id, json::value command);
    json::array pending(const std::string& id) const;
    // Drops the pending commands whose `id` text is `commandID`; the acknowledgements are kept.
    void acknowledge(const std::string& id, const std::string& commandID);
    json::array acknowledgements() const;

    void clear();

private:
    struct Installation {
        std::string key;
        long long lastSequence = 0;
        json::array commands;
    };
    Check admitLocked(const std::string& id, const std::string& key);

    mutable std::mutex mu_;
    std::map<std::string, Installation> installations_;  // guarded by mu_, like the lists below
    json::array reports_;
    json::array acknowledgements_;
};

}  // namespace vornex::fake
