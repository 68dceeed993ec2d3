#include "desktop/trace.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace vornex {

void Trace(std::string_view event) {
    static std::mutex mu;
    const char* path = std::getenv("VORNEX_TRACE");
    if (path == nullptr || *path == '\0') return;
    std::lock_guard lock(mu);
    std::ofstream file(path, std::ios::app);
    file << event << '\n';
}

}  // namespace vornex
