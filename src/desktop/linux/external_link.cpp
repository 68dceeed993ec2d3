#include "desktop/linux/external_link.hpp"

#include <gio/gio.h>

#include <memory>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr const char* kInvalidLink = "Lien invalide.";
constexpr const char* kCannotOpen = "Impossible d’ouvrir ce lien dans l’application par défaut.";

struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// A target with a scheme is taken as it is; anything else must be an absolute file path.
GText uriOf(const std::string& target) {
    if (GText scheme{g_uri_parse_scheme(target.c_str())}) return GText(g_strdup(target.c_str()));
    if (!g_path_is_absolute(target.c_str())) throw Error(kInvalidLink);
    GText uri{g_filename_to_uri(target.c_str(), nullptr, nullptr)};
    if (!uri) throw Error(kInvalidLink);
    return uri;
}

}  // namespace

void OpenExternal(const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) throw Error(kInvalidLink);
    const GText uri = uriOf(target);
    // The player points http_proxy at its own loopback proxy; a browser must not inherit that.
    std::unique_ptr<GAppLaunchContext, decltype(&g_object_unref)> launch(g_app_launch_context_new(),
                                                                         g_object_unref);
    g_app_launch_context_unsetenv(launch.get(), "http_proxy");
    g_app_launch_context_unsetenv(launch.get(), "https_proxy");
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.get(), launch.get(), &error)) {
        g_clear_error(&error);
        throw Error(kCannotOpen);
    }
}

}  // namespace vornex
