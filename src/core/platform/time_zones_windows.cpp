#include <date/tz.h>
#include <windows.h>

#include <filesystem>
#include <stdexcept>

// Windows has no IANA database date can read: the program carries one, the text files of the
// tzdata version the Linux build uses and windowsZones.xml (Windows zone names to IANA ones), in
// "tzdata" beside its executable. Set before main, as date reads it at its first use.

namespace {

std::filesystem::path executableFolder() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

const bool timeZonesFound = [] {
    // date opens its files by narrow names, which Windows reads in the system code page.
    try {
        date::set_install((executableFolder() / "tzdata").string());
    } catch (const std::exception&) {
        return false;  // a folder name outside the code page: date reports the missing database
    }
    return true;
}();

}  // namespace
