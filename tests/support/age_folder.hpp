#pragma once
// Makes a folder look last changed `age` ago. std::filesystem::last_write_time cannot on Windows:
// its runtime opens no folder for that.

#include <chrono>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vornex::testing {

inline void AgeFolder(const std::filesystem::path& folder, std::chrono::seconds age) {
#ifdef _WIN32
    HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{{now.dwLowDateTime, now.dwHighDateTime}};
    ticks.QuadPart -= static_cast<ULONGLONG>(age.count()) * 10'000'000;  // 100 ns steps
    const FILETIME then{ticks.LowPart, ticks.HighPart};
    SetFileTime(handle, nullptr, nullptr, &then);
    CloseHandle(handle);
#else
    std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() - age);
#endif
}

}  // namespace vornex::testing
