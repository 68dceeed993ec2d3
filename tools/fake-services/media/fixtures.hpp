#pragma once
// Media the fake serves, made once with ffmpeg into a cache folder and reused by later runs.

#include <filesystem>
#include <string>
#include <vector>

namespace vornex::fake {

struct MediaFiles {
    std::filesystem::path folder;
    std::filesystem::path liveClip;  // short MPEG-TS clip looped by live channels and catch-up
    std::filesystem::path movieMp4;  // movie and episode files
    std::filesystem::path movieMkv;
    std::vector<std::filesystem::path> posters;    // JPEG, portrait
    std::vector<std::filesystem::path> backdrops;  // JPEG, landscape
    std::filesystem::path gif;
    std::filesystem::path updatePackage;  // the published Linux update, a Debian package
};

// Makes whatever is missing in `folder`; files appear atomically, so concurrent runs may share it.
// Throws std::runtime_error when ffmpeg or dpkg-deb fails.
MediaFiles prepareMedia(const std::filesystem::path& folder);

// Runs a program with these arguments (no shell) in `folder` (the current one when empty), standard
// output discarded; its exit status, or -1 when it could not start.
int runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder = {});

// A portrait JPEG poster with `title` written on it, made once per seed and title in `folder`;
// empty when ffmpeg or the font is missing.
std::string titledPoster(const std::filesystem::path& folder, const std::string& seed,
                         const std::string& title);

}  // namespace vornex::fake
