#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/platform/files.hpp"
#include "support/fake_launch.hpp"

// Under Wine the tests run the native Linux fake services, reached on 127.0.0.1 like any server:
// the fake is a Linux tool (it makes its media with ffmpeg) and what is tested is the core, which
// only speaks HTTP to it. Wine starts a Unix program from CreateProcess without a handle to it, so
// a small script (fake_services_wine.sh) carries its output and its stop through files.

#ifndef VORNEX_FAKE_SERVICES_WINE_WRAPPER
#define VORNEX_FAKE_SERVICES_WINE_WRAPPER ""
#endif

namespace vornex::testing {
namespace {

constexpr auto kStopTimeout = std::chrono::seconds(10);

template <class Function>
Function wineFunction(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Wine's conversions between its drive letters and Unix names; none outside Wine.
std::filesystem::path dosName(const std::string& unixName) {
    const auto convert = wineFunction<WCHAR*(CDECL*)(const char*)>("wine_get_dos_file_name");
    WCHAR* name = convert ? convert(unixName.c_str()) : nullptr;
    if (name == nullptr) return {};
    std::filesystem::path path(name);
    HeapFree(GetProcessHeap(), 0, name);
    return path;
}

std::string unixName(const std::filesystem::path& path) {
    const auto convert = wineFunction<char*(CDECL*)(LPCWSTR)>("wine_get_unix_file_name");
    char* name = convert ? convert(std::filesystem::absolute(path).c_str()) : nullptr;
    if (name == nullptr) throw std::runtime_error("no Unix name for " + platform::PathText(path));
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::wstring quoted(const std::string& text) {
    return L"\"" + platform::PathFromText(text).wstring() + L"\"";
}

}  // namespace

struct FakeProcess::State {
    std::filesystem::path folder;  // the output, stop and done files
    bool started = false;
};

// A Unix name of a native build.
bool IsExecutableFile(const std::string& path) {
    const std::filesystem::path name = dosName(path);
    std::error_code ignored;
    return !name.empty() && std::filesystem::is_regular_file(name, ignored);
}

FakeProcess::FakeProcess(const std::string& binary, const std::string& scenarioPath) : state_(new State) {
    const std::filesystem::path wrapper = dosName(VORNEX_FAKE_SERVICES_WINE_WRAPPER);
    if (wrapper.empty()) throw std::runtime_error("the fake services run under Wine only");
    std::error_code error;
    state_->folder = platform::MakeTempFolder(std::filesystem::temp_directory_path(), "vornex-fake-", error);
    if (error) throw std::runtime_error("cannot create a folder for the fake services: " + error.message());
    const std::string folder = unixName(state_->folder);
    std::wstring command = L"\"" + wrapper.wstring() + L"\" " + quoted(folder + "/output") + L" " +
                           quoted(folder + "/stop") + L" " + quoted(binary) + L" --scenario " +
                           quoted(unixName(scenarioPath)) + L" --port 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start the fake services: " +
                                 std::system_category().message(static_cast<int>(GetLastError())));
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    state_->started = true;
}

FakeProcess::~FakeProcess() {
    if (state_->started) {
        std::ofstream(state_->folder / "stop").put('\n');
        const auto until = std::chrono::steady_clock::now() + kStopTimeout;
        while (!std::filesystem::exists(state_->folder / "output.done") &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ignored;
    std::filesystem::remove_all(state_->folder, ignored);
}

std::string FakeProcess::FirstLine(std::chrono::seconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream output(state_->folder / "output", std::ios::binary);
        line.assign(std::istreambuf_iterator<char>(output), {});
        if (line.find('\n') != std::string::npos || std::filesystem::exists(state_->folder / "output.done"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace vornex::testing
