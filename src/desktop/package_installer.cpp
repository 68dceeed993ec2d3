/*
 * Starts the configured installer as a separate process. The command words and the filtered
 * environment are first built as owned strings, then exposed as the null-terminated pointer arrays
 * that posix_spawnp takes. A failure to start is thrown to the caller, while a started child is
 * left to a detached thread that ignores its exit status.
 */
#include "desktop/package_installer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/errors.hpp"
#include "core/base/settings.hpp"

extern char** environ;

namespace vornex {
namespace {

constexpr std::string_view kNoInstaller = "Aucun installeur de paquets n’est configuré.";

std::vector<std::string> installerCommand(const std::filesystem::path& package) {
    std::vector<std::string> words;
    std::istringstream setting(LoadSettings().packageInstaller);
    // Splits at white space only, so quotes in the setting have no effect; the package path is
    // added whole and may contain spaces.
    for (std::string word; setting >> word;) words.push_back(word);
    if (words.empty()) throw Error(std::string(kNoInstaller));
    words.push_back(package.string());
    return words;
}

// This process's environment without the player's loopback proxy, which the installer must not use.
std::vector<std::string> installerEnvironment() {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        if (entry.starts_with("http_proxy=") || entry.starts_with("https_proxy=")) continue;
        variables.emplace_back(entry);
    }
    return variables;
}

// The pointers lead into the caller's strings, so that vector must stay alive and unchanged until
// the spawn is done.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

void OpenPackageInstaller(const std::filesystem::path& package) {
    std::vector<std::string> arguments = installerCommand(package);
    std::vector<std::string> environment = installerEnvironment();
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not consulted here.
    if (failed != 0) throw Error(std::system_category().message(failed));
    // Collected when it ends, so that no defunct process stays behind while the program runs.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace vornex
