/*
 * Decides whether this process is the only copy by taking a non-blocking flock. Acquire picks the
 * folder, names the file with LockPath, then opens and locks it. The returned object owns the
 * descriptor, so it must be kept for as long as the lock is wanted.
 */
#include "desktop/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/base/crypto.hpp"
#include "desktop/host_environment.hpp"

namespace vornex {

namespace {

constexpr const char* instanceName = "VORNEX.Player.Windows.1";

std::filesystem::path lockFolder(const std::filesystem::path& configurationFolder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && runtime[0] == '/' && std::filesystem::is_directory(runtime, error))
        return runtime;
    return configurationFolder;
}

}  // namespace

std::filesystem::path SingleInstance::LockPath(const std::filesystem::path& folder,
                                               const std::filesystem::path& configurationFolder,
                                               bool chosenFolder) {
    std::string name = instanceName;
    if (chosenFolder) name += "-" + Hash(configurationFolder.string()).substr(0, 16);
    return folder / (name + ".lock");
}

SingleInstance SingleInstance::Acquire(const std::filesystem::path& configurationFolder) {
    const char* chosen = std::getenv("VORNEX_CONFIG_DIR");
    const auto folder = lockFolder(configurationFolder);
    if (folder == configurationFolder) {
        try {
            CreateConfigurationFolder(configurationFolder);
        } catch (const std::exception&) {
            return {Outcome::Unavailable, -1};
        }
    }
    const auto path = LockPath(folder, configurationFolder, chosen != nullptr && *chosen != '\0');
    // A flock belongs to the open file and passes to child processes; O_CLOEXEC keeps a started
    // program from holding it after this one ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return {Outcome::Unavailable, -1};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {Outcome::Acquired, fd};
    // Saved before close, which may change errno; only EWOULDBLOCK means that another holder has
    // the lock.
    const int error = errno;
    close(fd);
    return {error == EWOULDBLOCK ? Outcome::AlreadyRunning : Outcome::Unavailable, -1};
}

// The source gives up its descriptor, or its destructor would close the file and end the lock.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept : outcome_(other.outcome_), fd_(other.fd_) {
    other.fd_ = -1;
}

void SingleInstance::Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace vornex
