/*
 * Chains the download and the installer's start into one callable, which shares ownership of the
 * client so that it lives as long as the operation.
 */
#include "desktop/package_update.hpp"

#include <system_error>

#include "core/app/update.hpp"
#include "desktop/package_installer.hpp"

namespace vornex {

std::function<Value(const Context&, const Value&)> PackageUpdate(std::shared_ptr<const Client> client,
                                                                 std::filesystem::path folder) {
    return [client = std::move(client), folder = std::move(folder)](const Context& context, const Value&) {
        const std::filesystem::path package = DownloadUpdate(context, *client, folder);
        try {
            OpenPackageInstaller(package);
        } catch (...) {
            std::error_code ignored;
            // With an error_code a failed removal is not thrown, so the installer's own error is
            // the one rethrown.
            std::filesystem::remove(package, ignored);
            throw;
        }
        return Value{{"installing", true}};
    };
}

}  // namespace vornex
