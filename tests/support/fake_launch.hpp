#pragma once
// The fake services as a process of their own for one test, started the way each system allows:
// fork and exec on Linux; under Wine, the native Linux build through Wine's start of Unix programs.

#include <chrono>
#include <memory>
#include <string>

namespace vornex::testing {

bool IsExecutableFile(const std::string& path);

class FakeProcess {
public:
    // Runs `binary --scenario <scenarioPath> --port 0`; throws std::runtime_error when it cannot.
    FakeProcess(const std::string& binary, const std::string& scenarioPath);
    // Stops it: asked first, forced after a few seconds.
    ~FakeProcess();
    FakeProcess(const FakeProcess&) = delete;
    FakeProcess& operator=(const FakeProcess&) = delete;

    // The first line it wrote to its standard output; empty when nothing came within `timeout`.
    std::string FirstLine(std::chrono::seconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornex::testing
