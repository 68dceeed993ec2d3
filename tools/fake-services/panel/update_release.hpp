#pragma once
// The Linux update the panel publishes: the record that the options answer carries and the package
// served by its digest. A test can make the download go wrong in the ways a real one does.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "json_util.hpp"

namespace vornex::fake {

class UpdateRelease {
public:
    // `package`: the bytes of the Debian package; `published`: the scenario's panel.update
    // (version_code, version_name, notes, available), empty when nothing is published.
    UpdateRelease(std::string package, json::object published);

    // The record for updates.linux (published keys, sha256 and size of the package); nothing
    // when the scenario publishes no update.
    std::optional<json::object> record() const;
    // The body answered for the digest `sha`; nothing unless it is the published one.
    std::optional<std::string> download(std::string_view sha) const;

    // "good"; "corrupt" (one byte changed), "short" (one byte missing), "long" (one byte more):
    // served against the good package's record; "not_deb": another file of valid size and digest,
    // published as such. False for an unknown form.
    bool setForm(std::string_view form);
    void reset();

private:
    // The bytes the record describes, with their digest (computed once: the package is megabytes).
    struct Published {
        std::string bytes;
        std::string sha256;
    };
    static Published describe(std::string bytes);
    const Published& published() const;  // mu_ held

    const Published package_;
    const Published notPackage_;
    const json::object record_;
    mutable std::mutex mu_;
    std::string form_ = "good";  // mu_
};

}  // namespace vornex::fake
