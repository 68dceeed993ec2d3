/*
 * Appends event lines to a file, looking its name up again at each call.
 */
#include "desktop/trace.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace vornex {

namespace {

const char* tracePath() {
    const char* path = std::getenv("VORNEX_TRACE");
    return path == nullptr || *path == '\0' ? nullptr : path;
}

}  // namespace

bool Tracing() {
    return tracePath() != nullptr;
}

void Trace(std::string_view event) {
    static std::mutex mu;
    const char* path = tracePath();
    if (path == nullptr) return;
    // Keeps lines from different threads apart; closing the file after each one leaves earlier
    // lines readable after a crash.
    std::lock_guard lock(mu);
    std::ofstream file(path, std::ios::app);
    file << event << '\n';
}

}  // namespace vornex
