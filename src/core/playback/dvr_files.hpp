#pragma once
// The files of a timeshift recording: its private temporary folder and the part being written.

#include <cstddef>
#include <filesystem>

#include "core/platform/files.hpp"

namespace vornex {

// A recording's folder "vornex-timeshift-<random>" in the system's temporary folder, readable only
// by its owner. A file inside stays locked for as long as this object lives: a folder whose lock is
// free belongs to no running recording (its program crashed or was killed) and is swept.
class DVRFolder {
public:
    // Throws Error with the system's reason.
    DVRFolder();
    ~DVRFolder();
    DVRFolder(const DVRFolder&) = delete;
    DVRFolder& operator=(const DVRFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    platform::File lock_;
};

// Removes the recording folders of `temp` (the system's temporary folder when empty) that this user
// owns and no running recording holds, those of other programs still running included. Errors are
// ignored: a folder that cannot go now goes at a later start.
void SweepDVRFolders(std::filesystem::path temp = {});

// Deletes the folder with its files. When that fails (a file still open elsewhere), a background
// task tries again up to three times, one second apart.
void RemoveDVRFolder(const std::filesystem::path& folder);

// One part file, created for writing only with owner read/write permission.
class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    // Throws Error when the file cannot be created.
    void Create(const std::filesystem::path& path);
    // Writes every byte or throws Error.
    void Write(const char* bytes, std::size_t size);
    void Close();

private:
    platform::File file_;
    std::filesystem::path path_;
};

}  // namespace vornex
