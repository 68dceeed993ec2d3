#pragma once
// What start-up created, closed at shutdown in the reverse order of creation.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vornex {

class Closers {
public:
    Closers() = default;
    Closers(const Closers&) = delete;
    Closers& operator=(const Closers&) = delete;
    ~Closers() { Run(); }

    void Add(std::string name, std::function<void()> close) {
        list_.emplace_back(std::move(name), std::move(close));
    }
    // Runs every closer once, last added first; an exception in one does not stop the others.
    void Run();

private:
    std::vector<std::pair<std::string, std::function<void()>>> list_;
};

}  // namespace vornex
