#include "core/playback/dvr_files.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/errors.hpp"
#include "core/platform/files.hpp"

namespace vornex {
namespace {

[[noreturn]] void throwDiskError(const std::filesystem::path& path, std::error_code error) {
    throw Error("Le tampon du direct ne peut pas écrire sur le disque (" + platform::PathText(path) +
                ") : " + error.message());
}

constexpr std::string_view kPrefix = "vornex-timeshift-";
constexpr const char* kLockName = "lock";
// A folder without its lock file is either being made right now or was left by a crash in between;
// only the second kind is this old.
constexpr auto kUnlockedAge = std::chrono::minutes(1);

std::filesystem::path tempFolder() {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

// True when `folder` is ours and nobody holds its lock; the lock is then held until `held` closes.
bool abandoned(const std::filesystem::path& folder, platform::File& held) {
    const auto changed = platform::OwnFolderChanged(folder);
    if (!changed) return false;
    std::error_code error;
    held = platform::File::OpenForReading(folder / kLockName, error, platform::File::Links::Refuse);
    if (!held.IsOpen())
        return error == std::errc::no_such_file_or_directory &&
               std::chrono::system_clock::now() - *changed > kUnlockedAge;
    return held.TryLock();
}

}  // namespace

DVRFolder::DVRFolder() {
    std::error_code error;
    path_ = platform::MakeTempFolder(tempFolder(), kPrefix, error);
    if (error)
        throw Error("Le dossier temporaire du tampon du direct ne peut pas être créé : " + error.message());
    // Locked before it takes its name, so that a sweep never finds the lock file free.
    const std::filesystem::path draft = path_ / "lock.new";
    lock_ = platform::File::CreateNew(draft, error);
    if (!error && !lock_.TryLock()) error = std::make_error_code(std::errc::resource_unavailable_try_again);
    if (!error) error = platform::ReplaceWith(draft, path_ / kLockName);
    if (error) {
        lock_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw Error("Le dossier temporaire du tampon du direct ne peut pas être créé : " + error.message());
    }
}

DVRFolder::~DVRFolder() = default;

void SweepDVRFolders(std::filesystem::path temp) {
    if (temp.empty()) temp = tempFolder();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
        if (!entry.path().filename().string().starts_with(kPrefix)) continue;
        platform::File held;
        if (abandoned(entry.path(), held)) {
            // Let go first: Windows removes no folder that holds an open file. Nobody else takes a
            // dead recording's lock, as no new recording reuses its name.
            if (held.IsOpen()) held.Close();
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

void RemoveDVRFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return;
    // Captures the path by copy because the detached thread outlives this call.
    std::thread([folder] {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::error_code again;
            std::filesystem::remove_all(folder, again);
            if (!again) return;
        }
    }).detach();
}

void PartFile::Create(const std::filesystem::path& path) {
    Close();
    std::error_code error;
    file_ = platform::File::CreateNew(path, error);
    if (error) throwDiskError(path, error);
    path_ = path;
}

void PartFile::Write(const char* bytes, std::size_t size) {
    if (const auto error = file_.WriteAll({bytes, size})) throwDiskError(path_, error);
}

void PartFile::Close() {
    if (file_.IsOpen()) file_.Close();
}

}  // namespace vornex
