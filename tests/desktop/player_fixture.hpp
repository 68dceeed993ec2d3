#pragma once
// Media made with ffmpeg for the player tests, once per test run.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vornex {

// A four-second Matroska file: video, audio tracks "English" (eng), "Version française" (language
// left undefined, so only its name says French) and "Deutsch" (deu), and one subtitle track
// marked default. libVLC on its own starts the English track and shows the subtitles.
inline std::filesystem::path MakeTrackFixture(const std::filesystem::path& folder) {
    const auto subtitles = folder / "subtitles.srt";
    std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:04,000\nBonjour\n";
    const auto output = folder / "tracks.mkv";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 "
        "-f lavfi -i sine=frequency=440 -f lavfi -i sine=frequency=660 -f lavfi -i sine=frequency=880 "
        "-i '" +
        subtitles.string() +
        "' -t 4 -map 0 -map 1 -map 2 -map 3 -map 4 "
        "-c:v mpeg4 -c:a mp2 -c:s srt "
        "-metadata:s:a:0 language=eng -metadata:s:a:0 title=English "
        "-metadata:s:a:1 language=und -metadata:s:a:1 'title=Version française' "
        "-metadata:s:a:2 language=deu -metadata:s:a:2 title=Deutsch "
        "-disposition:s:0 default '" +
        output.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
    return output;
}

}  // namespace vornex
