// The main window on a real X display (run under xvfb-run): video surface placement, full screen,
// double-click and activity hooks, and work dispatched from other threads.

#include "desktop/linux/window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "desktop/host_environment.hpp"
#include "file_server.hpp"
#include "player_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

// Xlib's macros (None, Bool, Status, True, False) clash with the headers above: include it last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FileServer;
using testing::ScopedEnv;
using testing::TempFolder;

// Runs the window thread's loop until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    // The steady clock keeps the limit honest even if the system time is changed during a run.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        // The condition is asked only after the event queue is drained, so it sees the effect of
        // everything that had arrived. The sleep below then gives the X server and other threads
        // time to produce more.
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline: a condition that came true during the final sleep still
    // counts, and with a limit of zero it is still asked once.
    return done();
}

// The condition never holds, so the loop runs for the full time. Use it before checking that
// something did not happen: an immediate check would pass before a wrong reaction could arrive.
void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

// This is GTK's own X connection, so window ids and requests used here belong to the same session
// as the window's. The macro is valid only while GDK runs on its X11 backend.
Display* xdisplay() {
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// The defaulted comparison covers all four fields, so a condition on a Box holds only when
// position and size are both right.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Box&, const Box&) = default;
};

// Lets failed expectations print a readable box, for example 63,41 1111x677.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

// Where the X server really has the surface, relative to the top-level window.
Box surfaceOnScreen(const Window& window) {
    ::Window root = 0, child = 0;
    // The two calls share x and y. XGetGeometry gives a position relative to the direct parent,
    // which XTranslateCoordinates then overwrites with the surface's corner 0,0 expressed in the
    // top-level window's coordinates. Only width and height survive from the first call.
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(xdisplay(), window.XWindow(), &root, &x, &y, &width, &height, &border, &depth);
    const ::Window top = gdk_x11_window_get_xid(gtk_widget_get_window(window.Toplevel()));
    XTranslateCoordinates(xdisplay(), window.XWindow(), top, 0, 0, &x, &y, &child);
    return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

// IsViewable requires the surface and all its ancestors to be mapped, so a surface mapped inside a
// hidden parent still reads as false.
bool surfaceMapped(const Window& window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(xdisplay(), window.XWindow(), &attributes);
    return attributes.map_state == IsViewable;
}

// Moves and resizes are requests that take effect as events come in, so callers poll this with
// pumpUntil and do not read it once right after asking.
Box windowBox(const Window& window) {
    Box box;
    gtk_window_get_position(GTK_WINDOW(window.Toplevel()), &box.x, &box.y);
    gtk_window_get_size(GTK_WINDOW(window.Toplevel()), &box.width, &box.height);
    return box;
}

// Takes the first monitor as the area a full-screen window must cover. The values are in GDK's
// units, the same as windowBox, so the two boxes can be compared directly.
Box monitorBox() {
    GdkRectangle area{};
    GdkDisplay* display = gdk_display_get_default();
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, 0), &area);
    return {area.x, area.y, area.width, area.height};
}

class WindowTest : public ::testing::Test {
protected:
    // Presents the window and waits until it is mapped, because the helpers below need its GDK
    // window. The hooks are set first, so no call is missed by the counters.
    void SetUp() override {
        window = Window::New(folder.path());
        ASSERT_NE(window, nullptr) << "no X display: run under xvfb-run";
        ASSERT_NE(window->XWindow(), 0u);
        window->OnVideo([this] { ++doubleClicks; });
        window->OnActivity([this] { ++activities; });
        gtk_window_present(GTK_WINDOW(window->Toplevel()));
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(window->Toplevel()); }));
    }

    // Layout only starts the change. The pause lets its first effects through, but tests still
    // poll for the final state, since the X server gives no fixed time for it.
    void layout(Rect rect) {
        window->Layout(rect);
        pumpFor(150ms);
    }

    // Gives the window the keyboard focus, as a window manager would.
    void focus() {
        gdk_window_focus(gtk_widget_get_window(window->Toplevel()), GDK_CURRENT_TIME);
        // A fatal assertion in a helper returns from the helper only: the test records the failure
        // and carries on.
        ASSERT_TRUE(pumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(window->Toplevel())) != FALSE; }));
    }

    // XTest wants positions on the root window, so the window's origin is added. With a box at
    // 50,60 and an offset of 100,100, the pointer lands at 150,160 inside the window.
    void moveMouseInto(const Box& onWindow, int dx, int dy) {
        int originX = 0, originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(window->Toplevel()), &originX, &originY);
        XTestFakeMotionEvent(xdisplay(), -1, originX + onWindow.x + dx, originY + onWindow.y + dy,
                             CurrentTime);
        // Xlib buffers requests. Without the flush the event could stay in this process while the
        // test waits for its effect.
        XFlush(xdisplay());
    }

    // The release must follow the press: the X server would otherwise keep the key held down, and
    // that state outlives the test.
    void press(KeySym key) {
        const KeyCode code = XKeysymToKeycode(xdisplay(), key);
        XTestFakeKeyEvent(xdisplay(), code, True, CurrentTime);
        XTestFakeKeyEvent(xdisplay(), code, False, CurrentTime);
        XFlush(xdisplay());
    }

    // The click carries no position and lands wherever the pointer is, so call moveMouseInto
    // first. Two calls in a row fall within the double-click time.
    void click() {
        XTestFakeButtonEvent(xdisplay(), 1, 1, CurrentTime);
        XTestFakeButtonEvent(xdisplay(), 1, 0, CurrentTime);
        XFlush(xdisplay());
    }

    TempFolder folder;
    // Declared after the folder, so it is destroyed first, while the folder it was opened on still
    // exists.
    std::unique_ptr<Window> window;
    int doubleClicks = 0;
    int activities = 0;
};

TEST_F(WindowTest, SurfaceStartsHiddenThenFollowsTheRectangle) {
    EXPECT_FALSE(window->Shown());
    EXPECT_FALSE(surfaceMapped(*window));

    // The place is compared only when the surface should be shown; hidden steps leave it empty.
    struct Step {
        Rect rect;
        bool shown;
        Box place;
    };
    // All steps run on one window, so each row also tests the change from the row before: moved,
    // moved again, hidden, kept hidden by a width of 1, then shown elsewhere. The last three
    // values of a rectangle are scale, visible and full screen.
    const Step steps[] = {
        {{40, 30, 640, 360, 1, true, false}, true, {40, 30, 640, 360}},
        {{100, 80, 320, 180, 0, true, false}, true, {100, 80, 320, 180}},  // scale 0 counts as 1
        {{12, 14, 400, 226, 7, true, false}, true, {12, 14, 400, 226}},    // scale 7 counts as 1
        {{12, 14, 400, 226, 1, false, false}, false, {}},
        {{12, 14, 1, 226, 1, true, false}, false, {}},
        {{200, 100, 480, 270, 1, true, false}, true, {200, 100, 480, 270}},
    };
    for (const auto& step : steps) {
        layout(step.rect);
        // The X server's view is awaited first, then compared with what the window says about
        // itself, so the two cannot drift apart unnoticed.
        ASSERT_TRUE(pumpUntil([&] { return surfaceMapped(*window) == step.shown; }))
            << "visible " << step.rect.visible << " width " << step.rect.width;
        EXPECT_EQ(window->Shown(), step.shown);
        if (step.shown) {
            EXPECT_TRUE(pumpUntil([&] { return surfaceOnScreen(*window) == step.place; }))
                << surfaceOnScreen(*window) << " wanted " << step.place;
        }
    }
}

TEST_F(WindowTest, FullScreenWithoutVisibleVideoHidesTheSurfaceAndRestoresTheExactGeometry) {
    gtk_window_move(GTK_WINDOW(window->Toplevel()), 63, 41);
    gtk_window_resize(GTK_WINDOW(window->Toplevel()), 1111, 677);
    const Box before{63, 41, 1111, 677};
    // The geometry has to be in force before full screen starts, because it is what must come back
    // at the end.
    ASSERT_TRUE(pumpUntil([&] { return windowBox(*window) == before; })) << windowBox(*window);
    layout({10, 10, 300, 200, 1, true, false});
    ASSERT_TRUE(pumpUntil([&] { return surfaceMapped(*window); }));

    layout({0, 0, 0, 0, 1, false, true});  // full screen while a dialog covers the video
    EXPECT_TRUE(window->FullScreen());
    EXPECT_TRUE(pumpUntil([&] { return windowBox(*window) == monitorBox(); })) << windowBox(*window);
    EXPECT_TRUE(pumpUntil([&] { return !surfaceMapped(*window); }));
    EXPECT_FALSE(window->Shown());

    // The video returns while full screen is still on: the surface appears again and the window
    // must not leave the monitor's size in between.
    layout({0, 0, 1920, 1080, 1, true, true});
    EXPECT_TRUE(pumpUntil([&] { return surfaceMapped(*window); }));
    EXPECT_TRUE(pumpUntil([&] { return windowBox(*window) == monitorBox(); })) << windowBox(*window);

    // Two full-screen layouts came before this one. The second must not have stored the monitor's
    // box as the geometry to return to, or the window would stay that large.
    layout({5, 6, 320, 180, 1, true, false});
    EXPECT_FALSE(window->FullScreen());
    EXPECT_TRUE(pumpUntil([&] { return windowBox(*window) == before; })) << windowBox(*window);
    EXPECT_TRUE(pumpUntil([&] {
        return surfaceOnScreen(*window) == Box{5, 6, 320, 180};
    })) << surfaceOnScreen(*window);
}

TEST_F(WindowTest, F11TogglesFullScreenAndOutlastsThePlayersOwn) {
    gtk_window_move(GTK_WINDOW(window->Toplevel()), 63, 41);
    gtk_window_resize(GTK_WINDOW(window->Toplevel()), 1111, 677);
    const Box before{63, 41, 1111, 677};
    ASSERT_TRUE(pumpUntil([&] { return windowBox(*window) == before; })) << windowBox(*window);
    focus();

    // Full screen has two independent sources here, the F11 key and the flag in the player's
    // layout. The window leaves it only when neither asks for it.
    press(XK_F11);
    EXPECT_TRUE(pumpUntil([&] { return windowBox(*window) == monitorBox(); })) << windowBox(*window);
    layout({0, 0, 1920, 1080, 1, true, true});
    layout({5, 6, 320, 180, 1, true, false});
    // FullScreen() answers for the player's flag alone: it is false here although the window still
    // covers the monitor.
    EXPECT_FALSE(window->FullScreen());
    // Gives a wrong return to the old size time to show. Checking at once would pass either way.
    pumpFor(300ms);
    EXPECT_EQ(windowBox(*window), monitorBox()) << "the player's full screen ended, F11's holds";

    // Simulated keys go to the window that has the focus, so the focus is confirmed again before
    // the second press.
    focus();
    press(XK_F11);
    EXPECT_TRUE(pumpUntil([&] { return windowBox(*window) == before; })) << windowBox(*window);
}

TEST_F(WindowTest, DoubleClickOnTheSurfaceCallsTheVideoHook) {
    const Box place{50, 60, 400, 300};
    layout({place.x, place.y, place.width, place.height, 1, true, false});
    ASSERT_TRUE(pumpUntil([&] { return surfaceOnScreen(*window) == place; }));
    // The pointer ends at 150,160 in the window, well inside the 400x300 surface that starts at
    // 50,60.
    moveMouseInto(place, 100, 100);
    pumpFor(100ms);
    click();
    // GTK's default double-click time is 400 ms. A shorter wait would let this click pair with the
    // next one and blur which clicks made the double click.
    pumpFor(600ms);  // beyond the double-click time: a single click
    EXPECT_EQ(doubleClicks, 0);
    click();
    click();
    EXPECT_TRUE(pumpUntil([&] { return doubleClicks == 1; }));
}

TEST_F(WindowTest, ActivityCountsOnlyInFocusedFullScreenWithVisibleVideo) {
    focus();
    const Box place{0, 0, 800, 450};
    layout({place.x, place.y, place.width, place.height, 1, true, false});
    moveMouseInto(place, 10, 10);
    // Each move in this test goes to a new position, because a move to the current one produces no
    // motion event. This second move makes sure that there is real movement over the video before
    // the count is checked.
    moveMouseInto(place, 200, 150);
    pumpFor(300ms);
    EXPECT_EQ(activities, 0) << "not in full screen";

    layout({0, 0, 800, 450, 1, true, true});
    focus();
    EXPECT_TRUE(pumpUntil([&] { return activities >= 1; })) << "entering watched full screen counts";
    // Entering may count more than once, so the number reached so far is the baseline and not a
    // fixed 1.
    const int afterEntering = activities;
    pumpFor(300ms);
    moveMouseInto(place, 300, 200);
    EXPECT_TRUE(pumpUntil([&] { return activities > afterEntering; })) << "mouse movement over the video";

    layout({0, 0, 800, 450, 1, false, true});  // full screen, video covered
    pumpFor(300ms);
    // Read after a pause, so late activity from the previous stage is not blamed on the move and
    // click that follow.
    const int covered = activities;
    moveMouseInto(place, 310, 210);
    click();
    pumpFor(400ms);
    EXPECT_EQ(activities, covered);

    // The window object is still used after Close, through Layout and Toplevel, so Close must
    // leave it usable while silencing the hooks. The layout below would otherwise count as
    // entering watched full screen.
    window->Close();
    layout({0, 0, 800, 450, 1, true, true});
    pumpFor(300ms);
    moveMouseInto(place, 320, 220);
    pumpFor(400ms);
    EXPECT_EQ(activities, covered) << "nothing after Close";
}

TEST_F(WindowTest, DispatchWaitRunsOnTheWindowThreadAndFailsOnceTheLoopHasEnded) {
    std::thread::id ranOn;
    int answer = 0;
    // DispatchWait blocks its caller until the window thread has run the function, so it is called
    // from a second thread while the test thread plays the window thread.
    std::thread caller([&] {
        answer = window->DispatchWait<int>([&] {
            ranOn = std::this_thread::get_id();
            return 42;
        });
    });
    // Pumping must come before the join. Joined first, the caller would wait for this loop and
    // this loop for the caller, and neither would move on.
    ASSERT_TRUE(pumpUntil([&] { return answer == 42; }));
    caller.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    std::string failure;
    std::thread thrower([&] {
        try {
            // The exception is thrown on the window thread but must surface in the calling thread,
            // with its type and text intact.
            window->DispatchWait<void>([] { throw Error("Lien invalide."); });
        } catch (const Error& error) {
            failure = error.what();
        }
    });
    ASSERT_TRUE(pumpUntil([&] { return !failure.empty(); }));
    thrower.join();
    EXPECT_EQ(failure, "Lien invalide.");

    // The loop ends (the window was closed): callers waiting or coming later get an error.
    bool refused = false;
    // The delay makes the call arrive around or after the end of the loop. It must be refused:
    // with nobody left to run the function, waiting would block this thread, and the join below,
    // for good.
    std::thread late([&] {
        std::this_thread::sleep_for(100ms);
        try {
            window->DispatchWait<int>([] { return 1; });
        } catch (const Error&) {
            refused = true;
        }
    });
    // The end is requested before the loop starts. Run must honour that and return, or the test
    // would hang here.
    window->Terminate();
    window->Run();
    late.join();
    EXPECT_TRUE(refused);
    // Dispatch does not wait and reports the refusal by its result, where DispatchWait throws.
    EXPECT_FALSE(window->Dispatch([] {}));
}

// Counts the emissions of one of the web view's signals, whatever its handlers answer.
class SignalCount {
public:
    // The signal is looked up on the type, which works only once the web view class is loaded. The
    // tests create their counters after the fixture has a window with its view.
    explicit SignalCount(const char* name) : signal_(g_signal_lookup(name, WEBKIT_TYPE_WEB_VIEW)) {
        // An emission hook sees the signal on every instance of the type, and a handler that stops
        // the emission for others does not hide it. It keeps this object's address, so the counter
        // must stay where it was built.
        hook_ = g_signal_add_emission_hook(signal_, 0, &SignalCount::count, this, nullptr);
    }
    // Without the removal, the next emission would write through a pointer to a destroyed counter.
    ~SignalCount() { g_signal_remove_emission_hook(signal_, hook_); }
    int value() const { return count_; }

private:
    static gboolean count(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
        ++static_cast<SignalCount*>(data)->count_;
        // TRUE keeps the hook installed; FALSE would remove it after the first emission and the
        // count would stop at 1.
        return TRUE;
    }
    guint signal_;
    gulong hook_ = 0;
    int count_ = 0;
};

class WebViewTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The pages are written before the navigation, and each title equals its file name, which
        // is what shows() relies on.
        std::ofstream(pages.path() / "page.html")
            << "<!doctype html><title>page</title><body style='height:100vh'>page</body>";
        std::ofstream(pages.path() / "second.html")
            << "<!doctype html><title>second</title><body>second</body>";
        window->Navigate(own.Base() + "/page.html");
        ASSERT_TRUE(pumpUntil([&] { return shows("page"); }, 30000ms));
    }

    // The page `name` of our origin is loaded and shown.
    bool shows(const std::string& name) {
        // Both strings can be null before a page has loaded. The null tests stand before the
        // comparisons on purpose, as comparing a std::string with a null pointer is undefined.
        const char* uri = webkit_web_view_get_uri(window->View());
        const char* title = webkit_web_view_get_title(window->View());
        return !webkit_web_view_is_loading(window->View()) && uri != nullptr &&
               own.Base() + "/" + name + ".html" == uri && title != nullptr && name == title;
    }

    // Starts a navigation the way a script or a redirect would (no user gesture) and waits for
    // the view to decide on it.
    void loadWithoutGesture(const std::string& address) {
        // Counting has to start before the load is requested, or the decision could be missed and
        // the wait would run into its limit.
        SignalCount decisions("decide-policy");
        webkit_web_view_load_uri(window->View(), address.c_str());
        ASSERT_TRUE(pumpUntil([&] { return decisions.value() > 0; }));
    }

    // A proxy named in the environment, as the player names its own: the page's requests must
    // not go through it (this one answers nothing but 404).
    TempFolder nothing;
    FileServer proxy{nothing.path()};
    // Fixture members are built before SetUp runs, so the variable is already set when the window
    // is created and the first page is requested. The proxy must be declared above it, since its
    // address is used here.
    ScopedEnv playerProxy{"http_proxy", proxy.Base()};
    TempFolder pages;
    FileServer own{pages.path()};
    // Serves the same folder as `own`, so its pages would load if they were let in: only the
    // origin differs.
    FileServer other{pages.path()};
};

TEST_F(WebViewTest, OnlyThePageOriginIsShownInside) {
    loadWithoutGesture(other.Base() + "/page.html");
    EXPECT_FALSE(webkit_web_view_is_loading(window->View())) << "another origin was let in";
    // The refusal comes before any traffic: the other server must not have seen even one request.
    EXPECT_EQ(other.Requests(), 0);

    // This file exists and can be read, so a missing file cannot explain the refusal.
    loadWithoutGesture("file://" + (pages.path() / "second.html").string());
    EXPECT_FALSE(webkit_web_view_is_loading(window->View())) << "a local file was let in";

    // The same call without a user gesture succeeds here, which shows that the origin decided the
    // two refusals above.
    loadWithoutGesture(own.Base() + "/second.html");
    EXPECT_TRUE(pumpUntil([&] { return shows("second"); }, 30000ms)) << "the page's own origin navigates";
    EXPECT_EQ(other.Requests(), 0);
}

TEST_F(WebViewTest, AFileThePageSavesGoesToTheDownloadFolderBesideAnOlderOne) {
    TempFolder config;
    const auto downloads = config.path() / "Téléchargements";
    std::filesystem::create_directories(downloads);
    // GLib takes the download folder from this file below XDG_CONFIG_HOME. The accents in the path
    // also check that it survives as UTF-8.
    std::ofstream(config.path() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads.string() << "\"\n";
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path().string());
    // GLib caches the special folders, so the new configuration counts only after a reload, which
    // must follow the change of the variable.
    g_reload_user_special_dirs_cache();
    std::ofstream(downloads / "Programme_VORNEX.m3u") << "older";

    // The file is a blob made by the page, so no server is involved. The doubled backslash reaches
    // the script as \n, which puts a real line break at the end of the saved text.
    window->Evaluate(
        "const a = document.createElement('a');"
        "a.href = URL.createObjectURL(new Blob(['#EXTM3U\\n'], {type: 'audio/x-mpegurl;charset=utf-8'}));"
        "a.download = 'Programme_VORNEX.m3u'; document.body.append(a); a.click();");
    const auto saved = downloads / "Programme_VORNEX (2).m3u";
    // A file that does not exist yet reads as empty text, and a half-written one does not match,
    // so this can be polled until the download is complete.
    const auto content = [](const std::filesystem::path& file) {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    };
    EXPECT_TRUE(pumpUntil([&] { return content(saved) == "#EXTM3U\n"; }, 30000ms)) << "nothing saved in " << downloads;
    EXPECT_EQ(content(downloads / "Programme_VORNEX.m3u"), "older");
    EXPECT_TRUE(shows("page")) << "the page stays";
}

// A GtkMenu on screen is WebKit's context menu: the page has none of its own.
bool menuShown() {
    GList* toplevels = gtk_window_list_toplevels();
    bool shown = false;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        // GTK places a popup menu in a top-level window of its own, so the menu is found as the
        // child of one of the listed windows.
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (gtk_widget_get_visible(GTK_WIDGET(item->data)) && child != nullptr && GTK_IS_MENU(child))
            shown = true;
    }
    // Only the list belongs to the caller; the windows in it are not released here.
    g_list_free(toplevels);
    return shown;
}

TEST_F(WebViewTest, RightClickShowsNoContextMenu) {
    // Counting the requests proves that the click reached the page. Without it the test would also
    // pass when no click arrived.
    SignalCount requests("context-menu");
    const Box middle{200, 200, 1, 1};
    moveMouseInto(middle, 0, 0);
    XTestFakeButtonEvent(xdisplay(), 3, 1, CurrentTime);
    XTestFakeButtonEvent(xdisplay(), 3, 0, CurrentTime);
    XFlush(xdisplay());
    ASSERT_TRUE(pumpUntil([&] { return requests.value() > 0; }, 10000ms))
        << "the page never asked for a menu";
    EXPECT_FALSE(menuShown());
}

// Pixels of the surface that are not black, read back from the X server.
int litPixels(const Window& window, const Box& place) {
    // XGetImage fails with an X error unless the window is viewable and the area lies inside it,
    // so callers first wait for the surface to be in place.
    XImage* image = XGetImage(xdisplay(), window.XWindow(), 0, 0, static_cast<unsigned>(place.width),
                              static_cast<unsigned>(place.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int lit = 0;
    // Looks at every fourth pixel in both directions: a 320x240 surface gives 80 x 60 = 4800
    // samples.
    for (int y = 0; y < place.height; y += 4)
        for (int x = 0; x < place.width; x += 4)
            if ((XGetPixel(image, x, y) & 0xffffff) != 0) ++lit;
    XDestroyImage(image);
    return lit;
}

TEST_F(WindowTest, PlayerDrawsIntoTheVideoSurface) {
    const auto movie = MakeTrackFixture(folder.path());
    ASSERT_FALSE(movie.empty());
    FileServer server(folder.path());
    auto player = NewPlayer(PreparePlayerRoute(ProgramFolder()), *window);
    const Box place{20, 20, 320, 240};
    // The rectangle goes in through the player and the result is read from the window's surface,
    // which covers the path between the two.
    player->Layout({place.x, place.y, place.width, place.height, 1, true, false});
    ASSERT_TRUE(pumpUntil([&] { return surfaceOnScreen(*window) == place; }));
    EXPECT_EQ(litPixels(*window, place), 0) << "black before anything plays";

    PlayRequest request;
    request.URL = server.Base() + "/" + movie.filename().string();
    request.Kind = "movie";
    player->Play(request);
    // Playing alone would not prove a picture. More than 100 of the 4800 samples must also be lit.
    EXPECT_TRUE(
        pumpUntil([&] { return player->State().Playing && litPixels(*window, place) > 100; }, 10000ms));
    // The player was given the window by reference, so it is closed while the window still exists.
    player->Close();
}

}  // namespace
}  // namespace vornex
