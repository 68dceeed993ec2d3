/*
 * Starts the test executable a second time, filtered to the current test, and kills that process
 * when asked. An environment variable carries the pipe handle and the arguments; ServeAsWriter
 * finds it in the child, runs the body there and exits, while in the test it returns at once. It
 * must therefore come before the test constructs a KilledWriter, or the child would start a child
 * of its own. Kill has to precede LastReport, which reads to the end of the pipe.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/platform/files.hpp"
#include "support/killed_writer.hpp"

namespace vornex::testing {
namespace {

// "<report pipe handle> <argument in hex>…", set for the writer only.
constexpr const char* kRole = "VORNEX_KILLED_WRITER";
// ServeAsWriter exits with 2 or 3, so this code tells a kill from an end of the writer's own.
constexpr UINT kKilled = 137;

// Hex leaves no spaces in an argument, so the words of the role stay apart: "a b" becomes
// "612062".
std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {kDigits[c >> 4], kDigits[c & 15]};
    return text;
}

std::string unhex(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::wstring thisExecutable() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        // A truncated name returns the full buffer size, so only a smaller length is a complete
        // name; otherwise 260 characters grow to 520 and so on.
        if (length < name.size()) return name.substr(0, length);
        name.resize(name.size() * 2);
    }
}

}  // namespace

struct KilledWriter::State {
    HANDLE process = nullptr;
    HANDLE reports = nullptr;  // read end of the writer's pipe
    bool ended = false;
};

void KilledWriter::ServeAsWriter(Body body) {
    const char* role = std::getenv(kRole);
    if (role == nullptr) return;
    std::istringstream words(role);
    unsigned long long handle = 0;
    words >> handle;
    std::vector<std::string> arguments;
    for (std::string word; words >> word;) arguments.push_back(unhex(word));
    // An inherited handle has the same value in the child, so the number is usable as it stands.
    HANDLE out = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
    try {
        body(arguments, [out](std::int64_t value) {
            DWORD written = 0;
            if (!WriteFile(out, &value, sizeof value, &written, nullptr) || written != sizeof value)
                ExitProcess(3);
        });
    } catch (...) {
    }
    ExitProcess(2);
}

KilledWriter::KilledWriter(Body, const std::vector<std::string>& arguments) : state_(new State) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE write = nullptr;
    if (!CreatePipe(&state_->reports, &write, &inherited, 0))
        throw std::runtime_error("cannot create a pipe");
    // Both ends were created inheritable, but the writer is to get the write end only.
    SetHandleInformation(state_->reports, HANDLE_FLAG_INHERIT, 0);
    // The writer's own test output goes nowhere.
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                 OPEN_EXISTING, 0, nullptr);
    std::string role = std::to_string(reinterpret_cast<std::uintptr_t>(write));
    for (const auto& argument : arguments) role += " " + hex(argument);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring command =
        L"\"" + thisExecutable() + L"\" --gtest_filter=" +
        platform::PathFromText(std::string(test->test_suite_name()) + "." + test->name()).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nowhere;
    startup.hStdError = nowhere;
    PROCESS_INFORMATION process{};
    // Set just for the start: the child gets a copy of the environment, and the test itself must
    // not find the role later.
    SetEnvironmentVariableA(kRole, role.c_str());
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    SetEnvironmentVariableA(kRole, nullptr);
    // While the test held a write end, ReadFile would wait for ever after the writer's death
    // instead of failing.
    CloseHandle(write);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!started) throw std::runtime_error("cannot start the writer");
    CloseHandle(process.hThread);
    state_->process = process.hProcess;
}

KilledWriter::~KilledWriter() {
    if (state_->process != nullptr && !state_->ended) Kill();
    if (state_->process != nullptr) CloseHandle(state_->process);
    if (state_->reports != nullptr) CloseHandle(state_->reports);
}

std::optional<std::int64_t> KilledWriter::NextReport() {
    std::int64_t value = 0;
    char* into = reinterpret_cast<char*>(&value);
    DWORD got = 0;
    // A read may return fewer than eight bytes, so parts are added up: after a read of 5, the next
    // asks for 3 at offset 5.
    for (DWORD total = 0; total < sizeof value; total += got)
        if (!ReadFile(state_->reports, into + total, sizeof value - total, &got, nullptr) || got == 0)
            return std::nullopt;
    return value;
}

bool KilledWriter::Kill() {
    TerminateProcess(state_->process, kKilled);
    WaitForSingleObject(state_->process, INFINITE);
    state_->ended = true;
    DWORD code = 0;
    return GetExitCodeProcess(state_->process, &code) && code == kKilled;
}

std::int64_t KilledWriter::LastReport(std::int64_t fallback) {
    while (const auto value = NextReport()) fallback = *value;
    return fallback;
}

}  // namespace vornex::testing
