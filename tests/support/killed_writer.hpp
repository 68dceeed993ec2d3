#pragma once
// A writer in a process of its own that the test kills at a moment of its choosing, for the crash
// tests of the vault. On Linux a fork of the test; on Windows the test executable started again on
// the current test alone, where ServeAsWriter, first in the test, hands the process to the writer.
//
//   TEST(Suite, Name) {
//       testing::KilledWriter::ServeAsWriter(writeForever);  // only returns in the test itself
//       ...
//       testing::KilledWriter writer(writeForever, {path, key});
//       const auto first = writer.NextReport();
//       ...
//       ASSERT_TRUE(writer.Kill());
//       const std::int64_t last = writer.LastReport(first);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornex::testing {

class KilledWriter {
public:
    // Sends one number to the test.
    using Report = std::function<void(std::int64_t)>;
    // Runs until killed; `arguments` are those the test gave.
    using Body = void (*)(const std::vector<std::string>& arguments, const Report& report);

    // In the process the test started (Windows), runs `body` and never returns.
    static void ServeAsWriter(Body body);

    // Starts the writer; throws std::runtime_error when it cannot.
    KilledWriter(Body body, const std::vector<std::string>& arguments);
    // Kills it if it still runs.
    ~KilledWriter();
    KilledWriter(const KilledWriter&) = delete;
    KilledWriter& operator=(const KilledWriter&) = delete;

    // The next number reported; nothing once the writer has ended.
    std::optional<std::int64_t> NextReport();
    // Kills it and waits for its end: false when it had ended by itself.
    bool Kill();
    // After Kill: the last number it reported, or `fallback` when none came.
    std::int64_t LastReport(std::int64_t fallback);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vornex::testing
