// Links and files opened with the default application, against a desktop database of our own: a
// handler script that records what it was given and whether it inherited the player's proxy.

#include "desktop/external_link.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/errors.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// Drives OpenExternal end to end against a real handler script and checks the text that script
// leaves in a record file. The suite setup lays out one home folder and points the process
// environment at it before the first call. Each test then starts with no record, opens a target
// and polls until the script has written. Refused targets are compared by error message instead,
// and the record must stay absent.
void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A missing file gives "" just like an empty one, which lets waitForRecord poll before the handler
// has created anything.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GIO reads the desktop database's folders once per process: every test shares one.
class ExternalLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new TempFolder();
        const auto data = home->path() / "data";
        const auto script = home->path() / "probe.sh";
        // The script writes its first argument, a bar, then the proxy it sees, or "none" when
        // http_proxy is unset or empty.
        write(script,
              "#!/bin/sh\nprintf '%s|%s' \"$1\" \"${http_proxy:-none}\" > '" + record().string() + "'\n");
        ::chmod(script.c_str(), 0755);
        write(data / "applications" / "vornex-probe.desktop",
              "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + script.string() +
                  " %u\nMimeType=x-scheme-handler/vornex-probe;audio/x-mpegurl;\nNoDisplay=true\n");
        write(home->path() / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/vornex-probe=vornex-probe.desktop\n"
              "audio/x-mpegurl=vornex-probe.desktop\n");
        // Read once by GIO, before its first use in this process.
        setenv("HOME", home->path().c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The test's data folder holds no MIME database, so the system's one stays reachable here
        // for typing the .m3u file.
        setenv("XDG_DATA_DIRS", "/usr/share", 1);
        setenv("XDG_CONFIG_HOME", (home->path() / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (home->path() / "config").c_str(), 1);
        // Set on purpose in this process: a child that inherited it would record this value
        // instead of "none".
        setenv("http_proxy", "http://127.0.0.1:9", 1);
        setenv("VORNEX_CONTACT_URL", "vornex-probe://contact", 1);
    }

    static void TearDownTestSuite() { delete home; }

    // A record left by an earlier test would satisfy waitForRecord at once, with the wrong text.
    void SetUp() override { std::filesystem::remove(record()); }

    static std::filesystem::path record() { return home->path() / "opened.txt"; }

    // The handler writes its record in one go; an empty file is one still being written.
    static std::string waitForRecord() {
        std::string text;
        // 200 rounds of 50 ms give the handler about ten seconds; after that the empty text fails
        // the caller's comparison.
        for (int i = 0; i < 200 && text.empty(); ++i) {
            text = read(record());
            if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }

    static std::string failureOf(const std::string& target) {
        try {
            OpenExternal(target);
        } catch (const Error& error) {
            return error.what();
        }
        return "opened";
    }

    // Owned by the suite: created in SetUpTestSuite and deleted, folder included, in
    // TearDownTestSuite.
    static inline TempFolder* home = nullptr;
};

TEST_F(ExternalLink, ALinkGoesToItsHandlerWithoutThePlayersProxy) {
    OpenExternal("vornex-probe://contact?x=1");
    EXPECT_EQ(waitForRecord(), "vornex-probe://contact?x=1|none");
}

TEST_F(ExternalLink, AFileGoesToTheHandlerOfItsType) {
    // The space in the name checks that the path reaches the script as one argument.
    const auto playlist = home->path() / "Lecture externe.m3u";
    write(playlist, "#EXTM3U\nhttp://127.0.0.1:9/live.ts\n");
    OpenExternal(playlist.string());
    EXPECT_EQ(waitForRecord(), playlist.string() + "|none");
}

TEST_F(ExternalLink, RefusalsTellTheUserWhy) {
    const auto script = home->path() / "probe.sh";
    const auto folderNamedLikeAPlaylist = home->path() / "dossier.m3u";
    std::filesystem::create_directories(folderNamedLikeAPlaylist);
    // The explicit length 16 keeps the NUL and the letter after it; from the literal alone the
    // string would end after 14 characters and the case would test nothing.
    for (const std::string& target :
         {std::string("https://t.me/a\0b", 16), std::string(), std::string("relative/file.m3u"),
          std::string("file:///etc/passwd"), std::string("javascript:alert(1)"),
          std::string("smb://host/share"), std::string("vornex-other://contact"), script.string(),
          "file://" + script.string(), (home->path() / "absent.m3u").string(),
          folderNamedLikeAPlaylist.string()})
        EXPECT_EQ(failureOf(target), "Lien invalide.") << target;
    EXPECT_FALSE(std::filesystem::exists(record())) << "nothing reached the handler";

    // With this scheme as the contact address, the target is expected to pass the validity check
    // and fail only because no application handles it, hence the other message.
    ScopedEnv contact("VORNEX_CONTACT_URL", "vornex-nothing-opens-this:x");
    EXPECT_EQ(failureOf("vornex-nothing-opens-this:y"),
              "Impossible d’ouvrir ce lien dans l’application par défaut.");
}

}  // namespace
}  // namespace vornex
