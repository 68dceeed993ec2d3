#pragma once
// What the player tests share: a fresh player on an off-screen surface for each test, polled as
// the page polls it, and media made with ffmpeg once per test run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/host_environment.hpp"
#include "desktop/vlc_player.hpp"

namespace vornex {

// Polls the player every 100 ms, as the page would (more often), until `done` holds.
inline bool PollUntil(VlcPlayer& player, const std::function<bool(const PlayerState&)>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done(player.State())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done(player.State());
}

inline PlayRequest MakePlayRequest(std::string url, std::string kind, std::string agent, std::string title,
                                   std::int64_t position = 0) {
    PlayRequest request;
    request.URL = std::move(url);
    request.Agent = std::move(agent);
    request.Kind = std::move(kind);
    request.Title = std::move(title);
    request.Position = position;
    return request;
}

// libVLC's report at the player's last State().
class MediaRecorder final : public MediaObserver {
public:
    void Observe(const MediaReport& report) override {
        std::lock_guard lock(mu_);
        last_ = report;
    }
    MediaReport Last() {
        std::lock_guard lock(mu_);
        return last_;
    }

private:
    std::mutex mu_;
    MediaReport last_;
};

// libVLC with its dummy outputs: it really decodes, shows nothing and plays no sound.
class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override { player = NewPlayer(PreparePlayerRoute(ProgramFolder()), surface, &reports); }

    OffscreenSurface surface;
    MediaRecorder reports;  // before the player, which reports to it until it goes
    std::unique_ptr<VlcPlayer> player;
};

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
