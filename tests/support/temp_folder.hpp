#pragma once
// A fresh folder under the system's temporary folder, removed with its content afterwards.
// Header-only and free of the core library, so every test executable can use it.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vornex::testing {

class TempFolder {
public:
    // mkdtemp picks a name nobody else holds, even with tests running in parallel.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vornex-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder: " +
                                     std::string(std::strerror(errno)));
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace vornex::testing
