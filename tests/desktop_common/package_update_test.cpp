/*
 * Runs the package update against a fake panel, with a small shell script in the installer's
 * place. The scenario offers an update, PackageUpdate downloads it into a temporary folder and
 * starts the command named in the environment, and the script records its arguments and proxy for
 * the test to read. The installer runs on its own, so the test waits for its files before
 * comparing them.
 */
#include "desktop/package_update.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/provider/client.hpp"
#include "support/fake_services.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::FakeServices;
using testing::ScopedEnv;
using testing::TempFolder;

constexpr std::string_view kScenario = R"({"panel": {"update": {"available": true, "version_code": 2}}})";

// Writes its arguments, one a line, and the proxy it was given beside itself, as an installer
// that records what it was asked to open.
std::filesystem::path recordingInstaller(const TempFolder& folder) {
    const std::filesystem::path script = folder / "installer";
    // The arguments are written under another name and then moved into place, so a reader never
    // finds half a file. The proxy is written before that, so it is complete once the arguments
    // exist.
    std::ofstream(script) << "#!/bin/sh\n"
                             "dir=$(dirname \"$0\")\n"
                             "echo \"${http_proxy-none}\" > \"$dir/proxy\"\n"
                             "printf '%s\\n' \"$@\" > \"$dir/arguments.part\"\n"
                             "mv \"$dir/arguments.part\" \"$dir/arguments\"\n";
    ::chmod(script.c_str(), 0700);
    return script;
}

std::string waitForFile(const std::filesystem::path& path) {
    // Waits at most 1000 x 10 ms, about ten seconds. A file that never appears reads as empty
    // text, which fails the caller's comparison.
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isEmpty(const std::filesystem::path& folder) {
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

class PackageUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        fake = std::make_unique<FakeServices>(kScenario);
    }
    Value update() {
        return PackageUpdate(NewClient(fake->PanelURL()), downloads.path())(Context::Background(), {});
    }

    std::unique_ptr<FakeServices> fake;
    TempFolder downloads;
    TempFolder tools;
};

TEST_F(PackageUpdateTest, HandsTheCheckedPackageToTheInstallerWithoutThePlayersProxy) {
    const std::filesystem::path installer = recordingInstaller(tools);
    // The variable holds a command with an option. The option must arrive as its own argument,
    // ahead of the package path.
    ScopedEnv command("VORNEX_PACKAGE_INSTALLER", installer.string() + " --local-filename");
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");

    EXPECT_TRUE(Flag(update()["installing"]));
    // The expected file name is built from the digest the panel announces for Linux, which it
    // lists even when asked about another platform.
    const std::string digest =
        Text(NewClient(fake->PanelURL())
                 ->PanelCall(Context::Background(), "/api/options",
                             Value{{"platform", "windows"}})["updates"]["linux"]["sha256"]);
    const std::filesystem::path package = downloads / ("VORNEX-Update-" + digest + ".deb");
    EXPECT_EQ(waitForFile(tools / "arguments"), "--local-filename\n" + package.string() + "\n");
    EXPECT_EQ(waitForFile(tools / "proxy"), "none\n");
    EXPECT_TRUE(std::filesystem::exists(package));
}

TEST_F(PackageUpdateTest, AnInstallerThatCannotStartLeavesNoPackage) {
    ScopedEnv command("VORNEX_PACKAGE_INSTALLER", (tools / "missing-installer").string());
    EXPECT_THROW(update(), Error);
    // The download is removed when the installer cannot start, so failed attempts do not pile up.
    EXPECT_TRUE(isEmpty(downloads.path()));
}

}  // namespace
}  // namespace vornex
