// Zapping between two live channels: the time from asking for a channel to its position moving,
// through the timeshift buffer (recorder ready, then the player on its loopback address) beside the
// same channels played straight from the provider's address, alternating in the same run.
//
//   zap <channel address A> <channel address B> <zaps>
//
// Prints, for each side, the median over the zaps of the time to moving; for the buffer also the
// readiness (the recorder's wait for the channel's first keyframe) and what the player adds to it.
// The position moves before the picture does: bench/zap_window.cpp watches the picture itself.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_listener.hpp"
#include "core/net/ipv4_transport.hpp"
#include "core/playback/dvr.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/vlc_player.hpp"
#include "zap_request.hpp"

namespace {

using namespace vornex;
using vornex::bench::Seconds;

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kGiveUp = std::chrono::seconds(20);

// Polls until the position moves while playing; the seconds since `asked`, or -1.
double untilMoving(VlcPlayer& player, Clock::time_point asked) {
    std::optional<std::int64_t> seen;
    while (Clock::now() - asked < kGiveUp) {
        const PlayerState state = player.State();
        if (state.Playing && !state.Error) {
            if (seen && state.Time > *seen) return Seconds(Clock::now() - asked).count();
            if (!seen) seen = state.Time;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zap <channel address A> <channel address B> <zaps>\n";
        return 2;
    }
    const std::string channels[] = {argv[1], argv[2]};
    const int zaps = std::stoi(argv[3]);
    PlayerRoute route = PreparePlayerRoute(ProgramFolder());  // before any thread
    OffscreenSurface surface;
    auto player = NewPlayer(std::move(route), surface);
    DVR dvr;
    HttpListener listener{HttpListener::Limits{}};
    listener.start([&](LocalRequest& request, ResponseWriter& response) { dvr.Serve(request, response); });
    const std::string origin = "http://" + listener.address();
    HttpClient client(NewIPv4Transport());

    std::vector<double> buffered, ready, direct;
    for (int zap = 0; zap < zaps; ++zap) {
        const std::string& channel = channels[zap % 2];
        // Through the buffer, as a live channel is played.
        player->Stop();
        dvr.Stop();
        auto asked = Clock::now();
        dvr.Start(Context(), client, channel, "VORNEX-bench");
        ready.push_back(Seconds(Clock::now() - asked).count());
        player->Play(bench::LiveRequest(dvr.URL(origin, dvr.LiveMoment())));
        buffered.push_back(untilMoving(*player, asked));
        // Straight from the provider.
        player->Stop();
        dvr.Stop();
        asked = Clock::now();
        player->Play(bench::LiveRequest(channel));
        direct.push_back(untilMoving(*player, asked));
        std::printf("zap %d: buffer %.3f s (ready at %.3f s), provider %.3f s\n", zap + 1, buffered.back(),
                    ready.back(), direct.back());
    }
    player->Stop();
    dvr.Stop();
    listener.close();
    player->Close();
    const double floor = bench::median(ready), through = bench::median(buffered);
    std::printf("zap_buffer: %.3f s median to moving (buffer ready at %.3f s, player adds %.3f s)\n", through,
                floor, through - floor);
    std::printf("zap_provider: %.3f s median to moving\n", bench::median(direct));
    return 0;
}
