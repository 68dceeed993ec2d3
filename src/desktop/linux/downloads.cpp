/*
 * Each download started in the web context gets its own decide-destination handler. That handler
 * turns WebKit's suggested name into a free path in the download folder. Nothing is remembered
 * between downloads: the disk alone tells which names are taken.
 */
#include "desktop/linux/downloads.hpp"

#include <webkit2/webkit2.h>

namespace vornex {
namespace {

constexpr const char* kFallbackName = "Téléchargement";

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    const auto path = FreeDownloadPath(DownloadFolder(), suggested == nullptr ? "" : suggested);
    webkit_download_set_destination(download, path.c_str());
    return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

}  // namespace

std::filesystem::path DownloadFolder() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder != nullptr && *folder != '\0') return folder;
    return g_get_home_dir();
}

std::filesystem::path FreeDownloadPath(const std::filesystem::path& folder, const std::string& suggested) {
    // Only a name: a suggestion with folders in it must not lead out of the download folder.
    std::filesystem::path name = std::filesystem::path(suggested).filename();
    // "lists/" has an empty file name, and ".." would name the parent folder.
    if (name.empty() || name == "." || name == "..") name = kFallbackName;
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();
    std::filesystem::path candidate = folder / name;
    std::error_code error;
    // is_symlink also counts a dangling link as taken, which exists reports as missing. With
    // "tv.m3u" and "tv (2).m3u" present, the result is "tv (3).m3u".
    for (int number = 2; std::filesystem::exists(candidate, error) || std::filesystem::is_symlink(candidate, error);
         ++number)
        candidate = folder / (stem + " (" + std::to_string(number) + ")" + extension);
    return candidate;
}

void SaveDownloadsInDownloadFolder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace vornex
