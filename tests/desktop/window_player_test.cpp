// The player drawing into the window's video surface on an X display (run under xvfb-run), read
// back from the screen: a change of channel keeps the old picture until the new one, and a picture
// kept while the surface was hidden never comes back.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "bundled_scenario.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/linux/window.hpp"
#include "player_fixture.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

// Xlib's macros clash with the headers above: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;
using testing::TempFolder;

constexpr int kWidth = 320, kHeight = 180;

// The video area as the X server shows it: a digest of a grid of its pixels, and whether they
// are all (nearly) black.
struct Screen {
    std::uint64_t digest = 0;
    bool black = true;
};

class WindowPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PrepareDisplayThreads();
        fake = new FakeServices(BundledScenario("test"));
    }
    static void TearDownTestSuite() {
        delete fake;
        fake = nullptr;
    }

    void SetUp() override {
        window = vornex::Window::New(folder.path());
        ASSERT_NE(window, nullptr) << "no X display: run under xvfb-run";
        player = NewPlayer(PreparePlayerRoute(ProgramFolder()), *window);
        gtk_window_present(GTK_WINDOW(window->Toplevel()));
        show(true);
    }
    void TearDown() override {
        if (player) player->Close();
    }

    void show(bool visible) {
        player->Layout(Rect{0, 0, kWidth, kHeight, 1, visible, false});
        pumpUntil([&] { return window->Shown() == visible; }, 2s);
    }

    void play(const char* channel) {
        player->Play(MakePlayRequest(fake->Base() + "/prov/main/live/alice/secret/" + channel + ".ts", "live",
                                     "VORNEX-Essai/7.1", "Canal Essai"));
    }

    // Runs the window's loop until `done` holds or the time is up.
    static bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    Screen screen() {
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        ::Window child = 0;
        int x = 0, y = 0;
        const ::Window root = DefaultRootWindow(display);
        XTranslateCoordinates(display, window->XWindow(), root, 0, 0, &x, &y, &child);
        XImage* image = XGetImage(display, root, x, y, kWidth, kHeight, AllPlanes, ZPixmap);
        Screen seen;
        if (image == nullptr) return seen;
        seen.digest = 1469598103934665603ull;
        for (int row = 2; row < kHeight; row += 4)
            for (int column = 2; column < kWidth; column += 4) {
                const unsigned long pixel = XGetPixel(image, column, row) & 0xffffff;
                if (((pixel >> 16) & 0xff) >= 24 || ((pixel >> 8) & 0xff) >= 24 || (pixel & 0xff) >= 24)
                    seen.black = false;
                seen.digest = (seen.digest ^ pixel) * 1099511628211ull;
            }
        XDestroyImage(image);
        return seen;
    }

    // Samples the screen every 20 ms until a picture that is not black and differs from `old`.
    // Counts the black samples on the way.
    bool untilNewPicture(const Screen& old, int& blackSamples) {
        return pumpUntil(
            [&] {
                const Screen seen = screen();
                if (seen.black) ++blackSamples;
                return !seen.black && seen.digest != old.digest;
            },
            10s);
    }

    static FakeServices* fake;
    TempFolder folder;
    std::unique_ptr<vornex::Window> window;
    std::unique_ptr<VlcPlayer> player;
};

FakeServices* WindowPlayerTest::fake = nullptr;

TEST_F(WindowPlayerTest, AChangeOfChannelKeepsTheOldPictureUntilTheNewOne) {
    int black = 0;
    play("11");
    ASSERT_TRUE(untilNewPicture(Screen{}, black)) << "the first channel never showed";
    for (const char* channel : {"12", "11", "12"}) {
        SCOPED_TRACE(channel);
        player->Stop();  // the host stops what plays before it starts the next channel
        const Screen old = screen();
        EXPECT_FALSE(old.black) << "stopping for the next channel blanked the picture";
        play(channel);
        show(true);  // the page lays its video area out again once the channel is asked for
        black = 0;
        ASSERT_TRUE(untilNewPicture(old, black)) << "the new channel never showed";
        EXPECT_EQ(black, 0) << "black between the two channels";
    }
}

TEST_F(WindowPlayerTest, APictureKeptWhileTheSurfaceWasHiddenIsNotShownAgain) {
    int black = 0;
    play("11");
    ASSERT_TRUE(untilNewPicture(Screen{}, black));
    player->Stop();
    show(false);  // the page left the player
    show(true);
    play("12");
    pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(screen().black) << "the old channel's picture came back before the new one";
    black = 0;
    EXPECT_TRUE(untilNewPicture(Screen{}, black));
}

}  // namespace
}  // namespace vornex
