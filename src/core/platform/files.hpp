#pragma once
// Files as the core needs them on every system: created for their owner only, written durably,
// replaced in one step, locked, and named in UTF-8. Errors carry the system's own code and text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vornex::platform {

// An open file, closed when this ends. Not inherited by programs the process starts.
class File {
public:
    enum class Links { Follow, Refuse };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A new file for writing, readable and writable by its owner only; fails when the name exists.
    static File CreateNew(const std::filesystem::path& path, std::error_code& error);
    // An existing file for reading; with Links::Refuse a final symbolic link is not followed.
    static File OpenForReading(const std::filesystem::path& path, std::error_code& error,
                               Links links = Links::Follow);
    // An existing file for writing from its start; a final symbolic link is not followed.
    static File OpenForOverwrite(const std::filesystem::path& path, std::error_code& error);

    bool IsOpen() const { return handle_ != kClosed; }
    // Every byte, or the error that stopped it.
    std::error_code WriteAll(std::string_view bytes);
    // Up to `size` bytes from the current position (0 at the end); retried when interrupted.
    std::size_t Read(char* into, std::size_t size, std::error_code& error);
    // Up to `size` bytes at `offset`.
    std::size_t ReadAt(char* into, std::size_t size, std::int64_t offset, std::error_code& error);
    // Its size in bytes.
    std::uint64_t Size(std::error_code& error) const;
    // Ends the file after its first `size` bytes.
    std::error_code Truncate(std::uint64_t size);
    // A hint that the system may forget the pages it keeps in memory for this file.
    void ForgetCachedPages();
    // What was written reaches the disk.
    std::error_code Flush();
    // An exclusive lock, without waiting: false while another open file holds it. Held until closed.
    bool TryLock();
    // Closes now and reports the system's error, which can be the first sign of a failed write.
    std::error_code Close();

private:
    static constexpr std::intptr_t kClosed = -1;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = kClosed;  // a descriptor, or a Windows HANDLE
};

// Renames `from` over `to` in one step: `to` is the old file or the new one, never a mix.
std::error_code ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to);
// Swaps the names of `from` and `to` in one step, when `to` is a file as CreateNew makes them
// (regular, its owner's alone, no other name): `to` then holds what `from` held and `from` the old
// content of `to`. Otherwise, and where the system cannot, fails and changes nothing.
std::error_code ExchangeWith(const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the last renames in `folder` survive a power cut where the system needs telling.
std::error_code FlushFolder(const std::filesystem::path& folder);
// Creates one folder that only its owner can enter (std::errc::file_exists when the name is taken).
std::error_code MakeOwnerOnlyFolder(const std::filesystem::path& folder);
// A new owner-only folder "<prefix><random>" in `parent` whose name nobody else holds.
std::filesystem::path MakeTempFolder(const std::filesystem::path& parent, std::string_view prefix,
                                     std::error_code& error);
// When `folder` is a folder (not a link) of the user running this program: its last change.
std::optional<std::chrono::system_clock::time_point> OwnFolderChanged(const std::filesystem::path& folder);

// A path's name as UTF-8 text, and a path from UTF-8 text (wide names on Windows).
std::string PathText(const std::filesystem::path& path);
std::filesystem::path PathFromText(std::string_view text);

}  // namespace vornex::platform
