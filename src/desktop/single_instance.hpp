#pragma once
// One running copy per user and configuration folder: an exclusive lock on a file named after the
// program's instance name, held for the life of the process.

#include <filesystem>
#include <optional>

namespace vornex {

class SingleInstance {
public:
    enum class Outcome { Acquired, AlreadyRunning, Unavailable };

    // Takes the lock in $XDG_RUNTIME_DIR, or in the configuration folder without one. A
    // configuration folder chosen with VORNEX_CONFIG_DIR gets its own lock, so that separate
    // folders run side by side.
    static SingleInstance Acquire(const std::filesystem::path& configurationFolder);
    // The lock file used for a given runtime folder and configuration folder.
    static std::filesystem::path LockPath(const std::filesystem::path& lockFolder,
                                          const std::filesystem::path& configurationFolder,
                                          bool chosenFolder);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance() { Release(); }

    Outcome outcome() const { return outcome_; }
    // Closes the lock file, which ends the lock. Later calls do nothing.
    void Release();

private:
    SingleInstance(Outcome outcome, int fd) : outcome_(outcome), fd_(fd) {}
    Outcome outcome_;
    int fd_ = -1;
};

}  // namespace vornex
