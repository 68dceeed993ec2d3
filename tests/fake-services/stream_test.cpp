// Stream paths through the running process: live MPEG-TS read by ffprobe and libVLC, its pacing and
// continuity, HLS, byte ranges of files, catch-up.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vlc/vlc.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "fake_process.hpp"
#include "ts_check.hpp"

extern char** environ;

namespace {

using namespace fake_test;
using Clock = std::chrono::steady_clock;

const std::string kLive = "/prov/main/live/alice/secret/11.ts";
// One repetition of the live clip in 90 kHz ticks: 432000 / 90000 = 4.8 s.
constexpr std::uint64_t kLoopTicks = 432000;

// Runs a program without a shell and returns its standard output; killed after `limit`.
std::string runAndRead(std::vector<std::string> arguments, std::chrono::seconds limit) {
    int out[2];
    if (::pipe(out) != 0) return "";
    std::vector<char*> argv;
    // These pointers lead into the strings of `arguments`, which is taken by value so that they
    // are writable and outlive the spawn.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t child = -1;
    // Returns an error number instead of setting errno. Nonzero means there is no child, so
    // reading, kill and waitpid are skipped and the result is empty.
    int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, the read below reports end of file once the child's side
    // is gone; otherwise the loop would run on to the deadline.
    std::string output;
    auto deadline = Clock::now() + limit;
    while (!failed && Clock::now() < deadline) {
        pollfd watch{out[0], POLLIN, 0};
        // Waits in slices of 100 ms so that a silent child cannot hold the loop past the deadline.
        if (::poll(&watch, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(out[0]);
    // Also reached after a normal end of output: waitpid then reaps the child so that no zombie is
    // left. The exit status is dropped, so callers judge by the output alone.
    if (!failed) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return output;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(Stream, FfprobeReadsLiveAsTransportStreamWithVideoAndAudio) {
    FakeServices fake;
    std::string output = runAndRead(
        {"ffprobe", "-v", "error", "-user_agent", "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1", "-show_entries",
         "format=format_name:stream=codec_type", "-of", "json", fake.base() + kLive},
        std::chrono::seconds(40));
    // Empty or cut-off output, from a missing ffprobe or the 40 s limit, is not valid JSON, so
    // parse throws and the test fails here.
    auto report = boost::json::parse(output).as_object();
    EXPECT_EQ(text(report.at("format").at("format_name")), "mpegts");
    std::set<std::string> kinds;
    for (const auto& stream : report.at("streams").as_array()) kinds.insert(text(stream.at("codec_type")));
    EXPECT_EQ(kinds, (std::set<std::string>{"audio", "video"}));
}

TEST(Stream, LiveIsPacedInRealTimeAndContinuousOverTwoLoops) {
    FakeServices fake;
    HttpOptions options;
    // Two loops last 9.6 s, so 11 s leaves about 1.4 s for connecting and the first PCR. The
    // timeout ends the transfer, and the body received so far is examined.
    options.timeoutMs = 11000;
    auto started = Clock::now();
    HttpResult result = fake.get(kLive, options);
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    ASSERT_EQ(result.status, 200);
    EXPECT_EQ(result.header("Content-Type"), "video/mp2t");
    auto report = inspect(result.body);
    EXPECT_FALSE(report.syncLost);
    EXPECT_EQ(report.counterErrors, 0);
    ASSERT_GT(report.pcrs.size(), 2u);
    for (std::size_t i = 1; i < report.pcrs.size(); ++i) ASSERT_GT(report.pcrs[i], report.pcrs[i - 1]) << i;
    // PCRs run at 27 MHz, so their difference divided by 27e6 is stream time in seconds. With a
    // wall time of 11 s it must lie above 9.6 and below 12.
    double streamed = static_cast<double>(report.pcrs.back() - report.pcrs.front()) / 27e6;
    EXPECT_GT(streamed, 2.0 * kLoopTicks / 90000.0) << "fewer than two loops in " << wall << " s";
    // Paced: no burst ahead of the wall clock, no lag behind it (generous bounds for a busy machine).
    EXPECT_LT(streamed, wall + 1.0);
    EXPECT_GT(streamed, wall - 3.0);
}

// A cut ends the connections of the channel open at that moment, a stall leaves them open and
// silent; connections opened afterwards stream as usual.
TEST(Stream, LiveFaultsStrikeTheConnectionsOpenAtTheTime) {
    FakeServices fake;
    HttpOptions fourSeconds;
    fourSeconds.timeoutMs = 4000;
    for (const std::string mode : {"cut", "stall"}) {
        // The connection under test runs on its own thread so that the fault can be sent while it
        // is open. Its duration is returned too, because that tells a cut from a stall.
        auto struck = std::async(std::launch::async, [&] {
            const auto started = Clock::now();
            HttpResult result = fake.get(kLive, fourSeconds);
            return std::pair{result, Clock::now() - started};
        });
        // One second lets the connection open and deliver some data, which the check for a
        // non-empty body relies on.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        fake.control("live", R"({"channel": "11", "mode": ")" + mode + R"("})");
        const auto [result, lasted] = struck.get();
        // Opened only after the struck connection has ended, so it shows that the fault does not
        // linger. Its full four seconds are also the yardstick for the size check.
        const HttpResult later = fake.get(kLive, fourSeconds);
        EXPECT_EQ(result.status, 200) << mode;
        EXPECT_FALSE(result.body.empty()) << mode;
        // Paced in real time: a connection silent after about 1 s brings far less than one that
        // streamed for all four.
        EXPECT_LT(result.body.size() * 2, later.body.size()) << mode;
        // The client gives up at 4,000 ms: a cut must end clearly before that, a stall must last
        // until about then.
        if (mode == "cut")
            EXPECT_LT(lasted, std::chrono::milliseconds(3500)) << "the cut closes at once";
        else
            EXPECT_GE(lasted, std::chrono::milliseconds(3900)) << "a stall keeps the connection open";
    }
    EXPECT_THROW(fake.control("live", R"({"channel": "11", "mode": "slow"})"), std::runtime_error);
}

TEST(Stream, LibVlcDecodesTheLiveStream) {
    FakeServices fake;
    const char* arguments[] = {"--vout=dummy", "--aout=dummy", "--no-video-title-show", "--quiet",
                               "--no-xlib"};
    libvlc_instance_t* vlc = libvlc_new(5, arguments);
    ASSERT_NE(vlc, nullptr);
    libvlc_media_t* media = libvlc_media_new_location(vlc, (fake.base() + kLive).c_str());
    libvlc_media_add_option(media, ":http-user-agent=VLC/3.0.22-rc1 LibVLC/3.0.22-rc1");
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_play(player);
    libvlc_media_stats_t stats{};
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        libvlc_media_get_stats(media, &stats);
        // More than 25 pictures is just over a second of video at 25 images/s. Leaving as soon as
        // both counters pass keeps the test well below its 30 s limit.
        if (stats.i_decoded_video > 25 && stats.i_decoded_audio > 25) break;
    }
    EXPECT_EQ(libvlc_media_player_get_state(player), libvlc_Playing);
    EXPECT_GT(stats.i_decoded_video, 25);
    EXPECT_GT(stats.i_decoded_audio, 25);
    // Playback stops before anything is released, and the instance goes last because the other
    // objects were made from it.
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(vlc);
}

TEST(Stream, LiveFormatsFollowTheAccount) {
    FakeServices fake;
    // HEAD yields the status without a body, so these checks never have to wait on a live stream.
    HttpOptions head;
    head.method = "HEAD";
    EXPECT_EQ(fake.get("/prov/main/live/carol/hls/11.ts", head).status, 403);
    EXPECT_EQ(fake.get("/prov/main/live/alice/wrong/11.ts", head).status, 401);
    EXPECT_EQ(fake.get("/prov/main/live/alice/secret/99.ts", head).status, 404);
    HttpResult playlist = fake.get("/prov/main/live/carol/hls/11.m3u8");
    ASSERT_EQ(playlist.status, 200);
    EXPECT_TRUE(playlist.body.starts_with("#EXTM3U\n"));
    // Takes the last line that starts with a slash, then drops its newline: a playlist ending in
    // "/a.ts" and a newline gives "/a.ts". This needs a segment path and a single newline at the
    // very end.
    std::string last = playlist.body.substr(playlist.body.rfind("\n/") + 1);
    last.pop_back();
    HttpResult segment = fake.get(last);
    ASSERT_EQ(segment.status, 200) << last;
    auto report = inspect(segment.body);
    // inspect ignores a partial last packet, so the whole number of packets is checked on its own.
    EXPECT_EQ(segment.body.size() % 188, 0u);
    EXPECT_FALSE(report.syncLost);
    EXPECT_FALSE(report.pcrs.empty());
}

TEST(Stream, MovieFilesAnswerByteRanges) {
    FakeServices fake;
    std::string file = fileBytes(std::string(FAKE_MEDIA_DIR) + "/film.mkv");
    const std::string path = "/prov/main/movie/alice/secret/501.mkv";
    // `first` and `length` name the slice of the file expected back. A range may be open at either
    // end: "bytes=-10" means the last ten bytes. One that begins exactly at the file's end, or
    // runs backwards, gets 416.
    struct Case {
        std::string range;
        long status;
        std::size_t first, length;
    } cases[] = {
        {"", 200, 0, file.size()},
        {"bytes=0-99", 206, 0, 100},
        {"bytes=1000-", 206, 1000, file.size() - 1000},
        {"bytes=-10", 206, file.size() - 10, 10},
        {"bytes=" + std::to_string(file.size()) + "-", 416, 0, 0},
        {"bytes=9-3", 416, 0, 0},
    };
    for (const auto& c : cases) {
        HttpOptions options;
        if (!c.range.empty()) options.headers = {{"Range", c.range}};
        HttpResult result = fake.get(path, options);
        EXPECT_EQ(result.status, c.status) << c.range;
        if (c.status == 416) continue;
        EXPECT_EQ(result.header("Accept-Ranges"), "bytes");
        // Compared inside EXPECT_TRUE so that a failure does not print whole film files.
        EXPECT_TRUE(result.body == file.substr(c.first, c.length)) << c.range;
    }
    EXPECT_EQ(fake.get("/prov/main/movie/alice/secret/501.mp4").status, 404);  // not the title's container
    HttpOptions head;
    head.method = "HEAD";
    EXPECT_EQ(fake.get("/prov/main/series/alice/secret/6011001.mkv", head).status, 200);
    EXPECT_EQ(fake.get("/prov/main/series/alice/secret/601101.mp4", head).status, 200);
    EXPECT_EQ(fake.get("/prov/main/series/alice/secret/601103.mp4", head).status, 404);
}

TEST(Stream, MovieCutAtAByteStaysCutForEveryLaterRange) {
    FakeServices fake;
    std::string file = fileBytes(std::string(FAKE_MEDIA_DIR) + "/film.mkv");
    const std::string path = "/prov/main/movie/alice/secret/501.mkv";
    // cut_at counts from the start of the file, not of the answer: a range from 40000 still gets
    // 60,000 bytes before it breaks at 100000.
    fake.control("faults", R"({"match":{"path":")" + path + R"("},"mode":"close_mid_body","cut_at":100000})");
    struct Case {
        std::string range;
        std::size_t first, length;
    } cases[] = {
        {"", 0, 100000},
        {"bytes=40000-", 40000, 60000},
        {"bytes=100000-", 0, 0},  // a reconnection where the file broke gets nothing
        {"bytes=250000-", 0, 0},
    };
    for (const auto& c : cases) {
        HttpOptions options;
        if (!c.range.empty()) options.headers = {{"Range", c.range}};
        HttpResult result = fake.get(path, options);
        // The headers promise more bytes than arrive, which curl reports as CURLE_PARTIAL_FILE,
        // even when not one byte of the body came.
        EXPECT_EQ(result.curlCode, CURLE_PARTIAL_FILE) << c.range;
        EXPECT_TRUE(result.body == file.substr(c.first, c.length)) << c.range << ": " << result.body.size();
    }
}

TEST(Stream, CatchUpServesPastProgrammesWithinTheArchive) {
    FakeServices fake;
    fake.control("clock", R"({"now": 1709670600})");  // 2024-03-05 21:30 in Paris
    HttpOptions head;
    head.method = "HEAD";
    // Asks for 45 minutes from 20:00. That programme ended at 20:45, before the 21:30 set above,
    // so it can be served.
    HttpResult ok = fake.get("/prov/main/timeshift/alice/secret/45/2024-03-05:20-00/11.ts", head);
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("Content-Type"), "video/mp2t");
    // Whole clips only, rounded up: 45 minutes are 243,000,000 ticks, or 562.5 loops, so 563
    // copies of the clip make the length.
    std::uint64_t loops = (45 * 60 * 90000 + kLoopTicks - 1) / kLoopTicks;
    std::uint64_t clipSize = std::filesystem::file_size(std::string(FAKE_MEDIA_DIR) + "/live-clip.ts");
    EXPECT_EQ(ok.header("Content-Length"), std::to_string(loops * clipSize));
    struct Case {
        std::string path;
        long status;
    } refused[] = {
        {"/prov/main/timeshift/alice/secret/45/2024-03-01:20-00/11.ts", 404},  // older than the archive
        {"/prov/main/timeshift/alice/secret/45/2024-03-05:22-00/11.ts", 404},  // not yet aired
        {"/prov/main/timeshift/alice/secret/45/2024-03-05:20-00/12.ts", 404},  // channel without archive
        {"/prov/main/timeshift/alice/secret/0/2024-03-05:20-00/11.ts", 400},
        {"/prov/main/timeshift/alice/secret/45/2024-03-05T20-00/11.ts", 400},
        {"/prov/main/timeshift/alice/nope/45/2024-03-05:20-00/11.ts", 401},
    };
    for (const auto& c : refused) EXPECT_EQ(fake.get(c.path, head).status, c.status) << c.path;
    HttpOptions part;
    // 188,000 bytes are exactly 1000 packets, enough to examine without fetching the whole
    // programme.
    part.headers = {{"Range", "bytes=0-187999"}};
    auto report = inspect(fake.get("/prov/main/timeshift/alice/secret/45/2024-03-05:20-00/11.ts", part).body);
    EXPECT_EQ(report.packets, 1000u);
    EXPECT_EQ(report.counterErrors, 0);
}

}  // namespace
