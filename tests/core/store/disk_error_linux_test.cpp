// A full disk, made for real: a small private tmpfs in a child process's own mount namespace; Linux
// only.

#include "core/store/disk_error.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/base/errors.hpp"
#include "core/store/atomic_file.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;

// The mount point that holds `path`: its highest folder on the same device.
std::filesystem::path mountPointOf(std::filesystem::path path) {
    struct stat here {};
    struct stat above {};
    while (path.has_relative_path() && ::stat(path.c_str(), &here) == 0 &&
           ::stat(path.parent_path().c_str(), &above) == 0 && here.st_dev == above.st_dev)
        path = path.parent_path();
    return path;
}

// Mounts a 64 KiB tmpfs on `folder`, seen by this process alone; false when the system forbids it.
// Inside a chroot "/" is no mount point: the mount holding the folder is then made private instead.
bool privateSmallDisk(const std::filesystem::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
        ::mount(nullptr, mountPointOf(folder).c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// Runs `check` in a child process on a full disk; its text (or "skip") comes back through a pipe.
template <class Check>
std::string onAFullDisk(const std::filesystem::path& folder, Check check) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result = "skip";
        if (privateSmallDisk(folder)) result = check();
        [[maybe_unused]] auto written = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

TEST(DiskError, AFullDiskIsToldInFrenchWithoutAPathAndLosesNothing) {
    TempFolder temp;
    const auto folder = temp / "config";
    std::filesystem::create_directory(folder);
    const std::string result = onAFullDisk(folder, [&]() -> std::string {
        const auto file = folder / "accounts.dat";
        ReplaceFile(file, std::string(20'000, 'a'));
        std::string text = "(no error)";
        try {
            ReplaceFile(file, std::string(200'000, 'b'));
        } catch (const Error& error) {
            text = error.what();
        }
        // The previous content whole, and no temporary file left beside it.
        if (ReadWholeFile(file) != std::string(20'000, 'a')) return "lost: " + text;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path() != file) return "left " + entry.path().filename().string();
        return text;
    });
    if (result == "skip") GTEST_SKIP() << "no private mount namespace on this system";
    EXPECT_EQ(result,
              "Le disque de cet ordinateur est plein : libérez de l’espace, puis réessayez. Vos données précédentes "
              "sont conservées.");
}

}  // namespace
}  // namespace vornex
