// Zapping in the desktop window (under Xvfb): the steps of a change of channel as the host and the
// page take them (player stopped, buffer restarted, player on the buffer, the video area laid out
// again) with the window's real video surface, watched from the X server's screen and from libVLC's count of
// displayed pictures.
//
//   zap_window <channel address A> <channel address B> <zaps>
//
// For each zap, from the moment of asking: the first new picture on screen (pixels of the video
// area that changed from the old channel's last picture and are not black), the new picture's
// first change (moving), libVLC's first displayed picture, the position moving; the time the video
// area was black before the new picture; then the longest freeze once the picture moves, in the
// 10 s after, on screen and in libVLC's count (updated about every 300 ms, so coarse).

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_listener.hpp"
#include "core/net/ipv4_transport.hpp"
#include "core/playback/dvr.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/linux/window.hpp"
#include "desktop/vlc_player.hpp"
#include "zap_request.hpp"

// Xlib's macros clash with the headers above: included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace vornex;
using vornex::bench::Seconds;

constexpr auto kSample = std::chrono::milliseconds(20);
constexpr auto kWatch = std::chrono::seconds(10);
constexpr int kWidth = 640, kHeight = 360;
const Rect kArea{0, 0, kWidth, kHeight, 1, true, false};

class Pictures final : public MediaObserver {
public:
    void Observe(const MediaReport& report) override { shown_ = report.pictures; }
    std::int64_t Shown() const { return shown_; }

private:
    std::atomic<std::int64_t> shown_{-1};
};

// What the screen shows in the video area: a digest of a grid of pixels, and whether all of them are black.
struct Screen {
    std::uint64_t digest = 0;
    bool black = false;
};

class ScreenReader {
public:
    explicit ScreenReader(unsigned long surface) : display_(XOpenDisplay(nullptr)), surface_(surface) {}
    ~ScreenReader() {
        if (display_) XCloseDisplay(display_);
    }
    bool Ready() const { return display_ != nullptr; }

    Screen Read() {
        ::Window child = 0;
        int x = 0, y = 0;
        const ::Window root = DefaultRootWindow(display_);
        XTranslateCoordinates(display_, surface_, root, 0, 0, &x, &y, &child);
        XImage* image = XGetImage(display_, root, x, y, kWidth, kHeight, AllPlanes, ZPixmap);
        Screen screen;
        if (image == nullptr) return screen;
        std::uint64_t digest = 1469598103934665603ull;
        int dark = 0, count = 0;
        for (int row = 4; row < kHeight; row += 8)
            for (int column = 4; column < kWidth; column += 8) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                if (r < 24 && g < 24 && b < 24) ++dark;
                ++count;
                digest = (digest ^ (pixel & 0xffffff)) * 1099511628211ull;
            }
        XDestroyImage(image);
        screen.digest = digest;
        screen.black = dark * 100 >= count * 98;
        return screen;
    }

private:
    Display* display_;
    unsigned long surface_;
};

struct Zap {
    double picture = -1, firstShown = -1, moving = -1;  // s after asking
    double screenMoving = -1;                           // the new picture's first change on screen
    double blackMS = 0;                                 // video area black before the new picture
    double freezeMS = 0, shownFreezeMS = 0;             // longest still picture once it moves
};

double ms(Clock::duration time) {
    return std::chrono::duration<double, std::milli>(time).count();
}

Zap zapOnce(VlcPlayer& player, const Pictures& pictures, ScreenReader& screen, DVR& dvr, HttpClient& client,
            const std::string& origin, const std::string& channel) {
    Zap zap;
    const auto asked = Clock::now();
    // The host's order: what plays ends, the buffer restarts on the new channel, the player follows.
    player.Stop();
    const Screen old = screen.Read();
    dvr.Stop();
    dvr.Start(Context(), client, channel, "VORNEX-bench");
    player.Play(bench::LiveRequest(dvr.URL(origin, dvr.LiveMoment())));
    player.Layout(kArea);  // the page lays its video area out again once the channel is asked for

    auto last = Clock::now();
    std::optional<Clock::time_point> pictureAt, changedAt, shownAt, countedAt;
    std::optional<std::int64_t> firstTime;
    std::uint64_t digest = old.digest;
    std::int64_t counted = 0;
    while (!pictureAt || Clock::now() - *pictureAt < kWatch) {
        if (Clock::now() - asked > std::chrono::seconds(20)) break;
        std::this_thread::sleep_for(kSample);
        const auto now = Clock::now();
        const Screen seen = screen.Read();
        const PlayerState state = player.State();
        const std::int64_t shown = pictures.Shown();
        if (!pictureAt) {
            if (seen.black) zap.blackMS += ms(now - last);
            if (!seen.black && seen.digest != old.digest) {
                pictureAt = changedAt = now;
                zap.picture = Seconds(now - asked).count();
            }
        } else if (seen.digest != digest) {
            if (zap.screenMoving < 0)
                zap.screenMoving = Seconds(now - asked).count();
            else
                zap.freezeMS = std::max(zap.freezeMS, ms(now - *changedAt));
            changedAt = now;
        }
        digest = seen.digest;
        if (shown > 0 && !shownAt) {
            shownAt = now;
            zap.firstShown = Seconds(now - asked).count();
        } else if (shown > counted && shownAt) {
            if (countedAt) zap.shownFreezeMS = std::max(zap.shownFreezeMS, ms(now - *countedAt));
            countedAt = now;
        }
        counted = std::max(counted, shown);
        if (zap.moving < 0 && state.Playing && !state.Error) {
            if (firstTime && state.Time > *firstTime) zap.moving = Seconds(now - asked).count();
            if (!firstTime) firstTime = state.Time;
        }
        last = now;
    }
    if (changedAt) zap.freezeMS = std::max(zap.freezeMS, ms(Clock::now() - *changedAt) - ms(kSample));
    return zap;
}

std::vector<double> column(const std::vector<Zap>& zaps, double Zap::*field) {
    std::vector<double> values;
    for (const Zap& zap : zaps) values.push_back(zap.*field);
    return values;
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zap_window <channel address A> <channel address B> <zaps>\n";
        return 2;
    }
    const std::string channels[] = {argv[1], argv[2]};
    const int zaps = std::stoi(argv[3]);
    PrepareDisplayThreads();
    PlayerRoute route = PreparePlayerRoute(ProgramFolder());  // before any thread
    const auto folder =
        std::filesystem::temp_directory_path() / ("vornex-zap-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto window = vornex::Window::New(folder);
    if (!window) {
        std::cerr << "zap_window: no X display (run it under xvfb-run)\n";
        return 1;
    }
    Pictures pictures;
    auto player = NewPlayer(std::move(route), *window, &pictures);
    player->Layout(kArea);

    int status = 0;
    std::thread work([&] {
        try {
            DVR dvr;
            HttpListener listener{HttpListener::Limits{}};
            listener.start(
                [&](LocalRequest& request, ResponseWriter& response) { dvr.Serve(request, response); });
            const std::string origin = "http://" + listener.address();
            HttpClient client(NewIPv4Transport());
            ScreenReader screen(window->XWindow());
            if (!screen.Ready()) throw std::runtime_error("no X display for the screen reader");
            // A first channel on screen, as before any zap.
            zapOnce(*player, pictures, screen, dvr, client, origin, channels[1]);
            std::vector<Zap> results;
            for (int zap = 0; zap < zaps; ++zap) {
                results.push_back(zapOnce(*player, pictures, screen, dvr, client, origin, channels[zap % 2]));
                const Zap& z = results.back();
                std::printf(
                    "zap %d: picture %.3f s, moving on screen %.3f s (libVLC first %.3f s, position %.3f s), "
                    "black %.0f ms, longest freeze then %.0f ms (libVLC %.0f ms)\n",
                    zap + 1, z.picture, z.screenMoving, z.firstShown, z.moving, z.blackMS, z.freezeMS,
                    z.shownFreezeMS);
                std::fflush(stdout);
            }
            player->Stop();
            dvr.Stop();
            listener.close();
            std::printf("zap_window_picture: %.3f s median to the first new picture on screen\n",
                        bench::median(column(results, &Zap::picture)));
            std::printf("zap_window_moving_screen: %.3f s median to the new picture moving on screen\n",
                        bench::median(column(results, &Zap::screenMoving)));
            std::printf("zap_window_shown: %.3f s median to libVLC's first displayed picture\n",
                        bench::median(column(results, &Zap::firstShown)));
            std::printf("zap_window_moving: %.3f s median to the position moving\n",
                        bench::median(column(results, &Zap::moving)));
            std::printf("zap_window_black: %.0f ms median black before the new picture (longest %.0f ms)\n",
                        bench::median(column(results, &Zap::blackMS)),
                        largest(column(results, &Zap::blackMS)));
            std::printf(
                "zap_window_freeze: %.0f ms longest still picture once moving, in the 10 s after (libVLC "
                "%.0f ms)\n",
                largest(column(results, &Zap::freezeMS)), largest(column(results, &Zap::shownFreezeMS)));
        } catch (const std::exception& error) {
            std::cerr << "zap_window: " << error.what() << "\n";
            status = 1;
        }
        window->Terminate();
    });
    window->Run();
    work.join();
    player->Close();
    window.reset();
    std::filesystem::remove_all(folder);
    return status;
}
