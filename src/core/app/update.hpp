#pragma once
// The published Linux update: the panel's record, then the package fetched into the configuration
// folder and checked before anything may install it. The host hands the checked package to the
// system's package installer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class Client;

struct PublishedUpdate {
    std::string digest;  // SHA-256, 64 lower-case hexadecimal characters
    std::int64_t size = 0;
};

// The Linux record of the panel's options answer when it is newer than this program and its digest
// and size are usable; otherwise throws Error with the user's text.
PublishedUpdate PublishedLinuxUpdate(const Value& options);

// Asks the panel for the published update and downloads it into `folder` under a temporary name.
// Only once its size, digest and Debian package signature check is it renamed to
// "VORNEX-Update-<digest>.deb", whose path is returned. Every failure, an ended `context` included,
// throws and leaves no file behind.
std::filesystem::path DownloadUpdate(const Context& context, const Client& client,
                                     const std::filesystem::path& folder);

}  // namespace vornex
