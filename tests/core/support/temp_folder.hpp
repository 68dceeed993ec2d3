#pragma once
// A fresh folder under the system's temporary folder, removed with its content afterwards.

#include <filesystem>
#include <string>

#include "core/base/crypto.hpp"

namespace vornex::testing {

class TempFolder {
public:
    TempFolder() : path_(std::filesystem::temp_directory_path() / ("vornex-test-" + Random(8))) {
        std::filesystem::create_directories(path_);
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
