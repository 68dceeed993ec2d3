#pragma once
// A fresh folder under the system's temporary folder, removed with its content afterwards.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/platform/files.hpp"

namespace vornex::testing {

class TempFolder {
public:
    // A name nobody else holds, even with tests running in parallel.
    TempFolder() {
        std::error_code error;
        path_ = platform::MakeTempFolder(std::filesystem::temp_directory_path(), "vornex-test-", error);
        if (error) throw std::runtime_error("cannot create a temporary folder: " + error.message());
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
