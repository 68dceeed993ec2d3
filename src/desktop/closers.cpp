#include "desktop/closers.hpp"

#include "desktop/trace.hpp"

namespace vornex {

void Closers::Run() {
    while (!list_.empty()) {
        auto [name, close] = std::move(list_.back());
        list_.pop_back();
        Trace("close " + name);
        try {
            close();
        } catch (...) {
            // Shutdown goes on: what is left must still be released.
        }
    }
}

}  // namespace vornex
