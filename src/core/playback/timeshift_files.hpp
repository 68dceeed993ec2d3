#pragma once
// The files of a timeshift recording: its private temporary folder and the part being written.

#include <cstddef>
#include <filesystem>

namespace vornex {

// A new folder "vornex-timeshift-<random>" in the system's temporary folder, readable only by its
// owner. Throws Error with the system's reason.
std::filesystem::path MakeTimeshiftFolder();

// Deletes the folder with its files. When that fails (a file still open elsewhere), a background
// task tries again up to three times, one second apart.
void RemoveTimeshiftFolder(const std::filesystem::path& folder);

// One part file, created for writing only with owner read/write permission.
class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Close(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Throws Error when the file cannot be created.
    void Create(const std::filesystem::path& path);
    // Writes every byte or throws Error.
    void Write(const char* bytes, std::size_t size);
    void Close();

private:
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace vornex
