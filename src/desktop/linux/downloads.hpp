#pragma once
// Files the page saves (the exported playlist): into the user's download folder, under the name the
// page suggests, never over a file already there.

#include <filesystem>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace vornex {

// The user's XDG download folder, else the home folder.
std::filesystem::path DownloadFolder();

// `suggested` reduced to a plain file name in `folder`, numbered " (2)", " (3)"… before its extension
// while that name is taken.
std::filesystem::path FreeDownloadPath(const std::filesystem::path& folder, const std::string& suggested);

// Every download of the views of `context` goes to DownloadFolder().
void SaveDownloadsInDownloadFolder(WebKitWebContext* context);

}  // namespace vornex
