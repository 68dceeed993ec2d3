/*
 * Decides whether a string may leave the program and hands it to the user's default application
 * through GIO. OpenExternal turns its target into one URI, either an accepted link as it stands or
 * a playlist path converted to a file URI; a target that is neither throws before a launch is
 * attempted. The environment of the launched application is shaped through a launch context, which
 * leaves this process's own environment as it is.
 */
#include "desktop/external_link.hpp"

#include <gio/gio.h>

#include <cstring>
#include <memory>

#include "core/base/errors.hpp"
#include "core/base/settings.hpp"

namespace vornex {
namespace {

constexpr const char* kInvalidLink = "Lien invalide.";
constexpr const char* kCannotOpen = "Impossible d’ouvrir ce lien dans l’application par défaut.";
// The one kind of file the program hands to the default application: its external-player playlist.
constexpr std::string_view kPlaylistExtension = ".m3u";

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// In lower case; empty when the address has none.
std::string schemeOf(const std::string& address) {
    const char* scheme = g_uri_peek_scheme(address.c_str());
    return scheme == nullptr ? std::string() : std::string(scheme);
}

bool hasHost(const std::string& address) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return false;
    const char* host = g_uri_get_host(uri);
    const bool named = host != nullptr && *host != '\0';
    g_uri_unref(uri);
    return named;
}

bool isPlaylistFile(const std::string& path) {
    // The length test must precede the suffix comparison, whose pointer would otherwise start
    // before the text of a path shorter than the extension.
    if (!g_path_is_absolute(path.c_str()) || path.size() <= kPlaylistExtension.size()) return false;
    if (g_ascii_strcasecmp(path.c_str() + path.size() - kPlaylistExtension.size(),
                           kPlaylistExtension.data()) != 0)
        return false;
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

// The launched application gets exactly `environment`: what we set since is undone.
void inherit(GAppLaunchContext* launch, const Environment& environment) {
    gchar** current = g_get_environ();
    for (gchar** entry = current; *entry != nullptr; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        if (!environment.Get(name)) g_app_launch_context_unsetenv(launch, name.c_str());
    }
    g_strfreev(current);
    for (const std::string& entry : environment.Entries()) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos) continue;
        g_app_launch_context_setenv(launch, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
    }
}

}  // namespace

bool IsOpenableLink(const std::string& address) {
    // The C functions used below stop at a NUL, so they would judge only the part before it.
    if (address.find('\0') != std::string::npos) return false;
    const std::string scheme = schemeOf(address);
    if (scheme == "http" || scheme == "https") return hasHost(address);
    const std::string contact = schemeOf(LoadSettings().contactURL);
    // Two empty schemes must not count as a match: without the first test, a contact setting with
    // no scheme would let a plain path pass as a link.
    return !scheme.empty() && scheme == contact;
}

void OpenExternal(const std::string& target, const Environment* environment) {
    GText uri;
    if (IsOpenableLink(target))
        uri.reset(g_strdup(target.c_str()));
    else if (target.find('\0') == std::string::npos && isPlaylistFile(target))
        uri.reset(g_filename_to_uri(target.c_str(), nullptr, nullptr));
    if (!uri) throw Error(kInvalidLink);
    // The player points http_proxy at its own loopback proxy; a browser must not inherit that.
    std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> launch(g_app_launch_context_new(),
                                                                         g_object_unref);
    g_app_launch_context_unsetenv(launch.get(), "http_proxy");
    g_app_launch_context_unsetenv(launch.get(), "https_proxy");
    // Runs after the two removals, so a proxy that `environment` itself holds is set again, while
    // one added since stays out.
    if (environment != nullptr) inherit(launch.get(), *environment);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), launch.get(), &error)) {
        g_clear_error(&error);
        throw Error(kCannotOpen);
    }
}

}  // namespace vornex
