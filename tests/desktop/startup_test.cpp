// build/vornex started as a user would, on the X display of xvfb-run, with its own configuration,
// runtime and data folders: the page loads, a second start is refused, and closing the window
// closes everything in the reverse order of its creation.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

// Xlib's macros clash with the headers above: include it last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

// Runs the built program as a child process and judges it from outside: by its exit status, its
// standard error, the trace file it writes, the files in its folders and the pixels of its window.
// Each test makes a temporary folder, points the program's configuration, runtime and data
// variables into it, starts the program and then waits with a time limit. The first test keeps one
// copy open while it starts another on the same folders, so its steps depend on their order. The
// other two run without a display, which makes the program end by itself.
extern char** environ;

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// The environment of this process with some variables replaced ("" removes one).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // The name is the text before the first '=', so an entry such as A=b=c is compared as A
        // and copied whole.
        if (!changes.contains(text.substr(0, text.find('=')))) out.push_back(text);
    }
    // Variables with an empty value were dropped above and are not added back, which is how
    // DISPLAY is removed.
    for (const auto& [name, value] : changes)
        if (!value.empty()) out.push_back(name + "=" + value);
    return out;
}

// Starts `program` with that environment; standard error goes to `errors` when given.
pid_t start(const std::string& program, const std::vector<std::string>& environment,
            const std::filesystem::path& errors = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened in the child as its descriptor 2, emptied first, so this process's own
    // standard error is untouched.
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // These pointers lead into the strings of `environment`, which must stay alive and unchanged
    // until the spawn returns; the list has to end with a null pointer.
    std::vector<char*> env;
    for (const auto& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path. It returns an error number
    // instead of setting errno, and callers see any failure as -1.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// The exit status once the process ends within `limit`; -1 when it does not.
int waitFor(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs. A child killed by a signal
        // gives 128, so a crash is mistaken neither for a normal exit nor for the -1 of a timeout.
        // Once a status has been returned the child is reaped, and its pid must not be waited for
        // again.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(100ms);
    }
    return -1;
}

// A file that does not exist yet reads as empty text, so callers can poll a trace before the
// program has created it.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A final newline adds no empty entry: "a\nb\n" gives "a" and "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) out.push_back(line);
    return out;
}

// Rereads the whole trace at each turn and wants an exact line, so a line caught half written does
// not match and is found at a later turn.
bool waitForLine(const std::filesystem::path& trace, const std::string& wanted, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        for (const auto& line : lines(readAll(trace)))
            if (line == wanted) return true;
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

// Every file below `folder` with its size and modification time, leaving out the web view's own
// data, which the running copy's page may write at any time.
std::set<std::string> inventory(const std::filesystem::path& folder) {
    std::set<std::string> out;
    // A missing folder gives the same empty set as an empty one.
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Tests the first path component below `folder`: web/x is left out, while a/web/x is kept.
        if (*entry.path().lexically_relative(folder).begin() == "web") continue;
        std::string line = entry.path().string();
        // Directories are listed by path alone; only regular files carry a size and a time.
        if (entry.is_regular_file())
            line += " " + std::to_string(entry.file_size()) + " " +
                    std::to_string(entry.last_write_time().time_since_epoch().count());
        out.insert(line);
    }
    return out;
}

// Windows of the program may vanish between two requests: such errors are not the test's concern.
int ignoreXErrors(Display*, XErrorEvent*) {
    // Xlib's default handler would end the test process. With this one the failed call returns its
    // own failure value, which the functions below check.
    return 0;
}

// The mapped top-level window with this title.
::Window findWindow(Display* display, const char* title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    // Looks at the direct children of the root window, where a top-level window stays when no
    // window manager wraps it in a frame.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            // A window can have its title before it is shown; IsViewable passes it over until it
            // is mapped, and the caller tries again.
            if (std::strcmp(name, title) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    // Xlib allocated the list, which is null when the root has no children.
    if (children != nullptr) XFree(children);
    return found;
}

// The page's gold (its title and buttons), between #e8b84a and #f6d27a.
bool isGold(unsigned long pixel) {
    const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    // Both ends of the range pass: #e8b84a is 232, 184, 74 and #f6d27a is 246, 210, 122, with red
    // above blue by 158 and 124. White fails on green, and greys fail on the difference between
    // red and blue.
    return r >= 200 && g >= 150 && g <= 225 && b >= 40 && b <= 140 && r - b >= 100;
}

// Saves the window as PNG; answers how many of its pixels per thousand are the page's gold (the
// background alone has none, the sign-in screen's title and button do).
int screenshot(Display* display, ::Window window, const std::filesystem::path& file) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    // A window that vanished or cannot be read counts as having no gold, so the caller simply
    // tries again.
    if (image == nullptr) return 0;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, attributes.width, attributes.height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // Rows may be padded: 639 pixels take 1917 bytes, but the next row can start later, so offsets
    // use the stride and not the width times three.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    long gold = 0;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            // XGetPixel hides the image's byte order; the shifts expect red in bits 16 to 23,
            // green in 8 to 15 and blue in 0 to 7.
            const unsigned long pixel = XGetPixel(image, x, y);
            guchar* out = pixels + y * stride + x * 3;
            out[0] = static_cast<guchar>((pixel >> 16) & 0xff);
            out[1] = static_cast<guchar>((pixel >> 8) & 0xff);
            out[2] = static_cast<guchar>(pixel & 0xff);
            if (isGold(pixel)) ++gold;
        }
    }
    XDestroyImage(image);
    std::filesystem::create_directories(file.parent_path());
    gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    const long area = static_cast<long>(attributes.width) * attributes.height;
    // Whole thousandths, rounded down: 2400 gold pixels in an 800 by 600 window give 2400 * 1000 /
    // 480000 = 5.
    return area == 0 ? 0 : static_cast<int>(gold * 1000 / area);
}

// What a window manager sends when the user clicks the close button.
void askToClose(Display* display, ::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", 0);
    // Format 32 means that the data is read as longs, the first naming the protocol and the second
    // the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is the program.
    XSendEvent(display, window, 0, NoEventMask, &event);
    // Without the flush the event could stay in Xlib's buffer while the test waits for the program
    // to exit.
    XFlush(display);
}

// Follows one copy from its start to its close, with the refused second start in between, while
// the first still holds the single-instance lock.
TEST(Startup, LoadsThePageRefusesASecondCopyAndClosesInReverseOrder) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display: run under xvfb-run";
    XSetErrorHandler(ignoreXErrors);
    TempFolder temp;
    const auto config = temp.path() / "config";
    const auto trace = temp.path() / "trace.txt";
    std::filesystem::create_directories(temp.path() / "runtime");
    // The XDG rules want the runtime folder to be accessible to its owner alone.
    std::filesystem::permissions(temp.path() / "runtime", std::filesystem::perms::owner_all);
    const auto environment = environmentWith({{"VORNEX_CONFIG_DIR", config.string()},
                                              {"XDG_RUNTIME_DIR", (temp.path() / "runtime").string()},
                                              {"XDG_DATA_HOME", (temp.path() / "data").string()},
                                              {"XDG_CACHE_HOME", (temp.path() / "cache").string()},
                                              {"VORNEX_TRACE", trace.string()}});

    const pid_t first = start(VORNEX_PROGRAM, environment);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitForLine(trace, "loaded", 90s)) << "the page never finished loading";
    ::Window window = 0;
    // About ten seconds of attempts; the assertion after the loop keeps the screenshot and close
    // steps from using window 0.
    for (int attempt = 0; attempt < 100 && window == 0; ++attempt) {
        window = findWindow(display, "VORNEX TV & ZAVORI");
        if (window == 0) std::this_thread::sleep_for(100ms);
    }
    ASSERT_NE(window, 0u);
    // The first frames of a loaded page take a moment with software rendering.
    const auto artefact = std::filesystem::path(VORNEX_ARTIFACT_DIR) / "vornex-startup.png";
    int gold = 0;
    // Half a second between attempts gives the page about 30 s to paint. Each shot overwrites the
    // last, so the file left behind shows the window as it was finally judged.
    for (int attempt = 0; attempt < 60 && gold < 5; ++attempt) {
        gold = screenshot(display, window, artefact);
        if (gold < 5) std::this_thread::sleep_for(500ms);
    }
    EXPECT_GE(gold, 5) << "the window does not show the sign-in screen's gold title and button";

    // A second start, without a display so its message goes to standard error, changes nothing.
    const auto before = inventory(config);
    const auto dataBefore = inventory(temp.path() / "data");
    // Keeps the same folders as the first copy, which is what makes the second one meet its lock.
    auto secondEnvironment = environment;
    std::erase_if(secondEnvironment,
                  [](const std::string& entry) { return entry.rfind("DISPLAY=", 0) == 0; });
    const auto errors = temp.path() / "second-stderr.txt";
    const pid_t second = start(VORNEX_PROGRAM, secondEnvironment, errors);
    ASSERT_GT(second, 0);
    // Being open already is reported as a message, not as a failure, so the exit status is 0.
    EXPECT_EQ(waitFor(second, 30s), 0);
    EXPECT_NE(readAll(errors).find(
                  "VORNEX TV & ZAVORI est déjà ouvert. Retrouvez sa fenêtre dans la barre des tâches."),
              std::string::npos)
        << readAll(errors);
    // Equal sets mean that outside the web view's data no file was added, removed, resized or
    // rewritten.
    EXPECT_EQ(inventory(config), before);
    EXPECT_EQ(inventory(temp.path() / "data"), dataBefore);
    EXPECT_EQ(waitFor(first, 0s), -1) << "the first copy is unaffected";

    askToClose(display, window);
    EXPECT_EQ(waitFor(first, 60s), 0);
    // The trace holds other lines too, such as "loaded"; the closing ones are kept in the order
    // they were written. The lock comes last, so another copy cannot start while this one is still
    // closing.
    std::vector<std::string> closing;
    for (const auto& line : lines(readAll(trace)))
        if (line.rfind("close ", 0) == 0) closing.push_back(line);
    EXPECT_EQ(closing, (std::vector<std::string>{"close server", "close App", "close window watcher",
                                                 "close web view", "close single-instance lock"}));
    XCloseDisplay(display);
}

// Both display variables are removed so that neither X nor Wayland can be used. The program must
// then explain itself on standard error and end normally.
TEST(Startup, WithoutADisplayTheWebViewMessageEndsTheProgram) {
    TempFolder temp;
    std::filesystem::create_directories(temp.path() / "runtime");
    const auto trace = temp.path() / "trace.txt";
    const auto errors = temp.path() / "stderr.txt";
    const pid_t program = start(VORNEX_PROGRAM,
                                environmentWith({{"DISPLAY", ""},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"VORNEX_CONFIG_DIR", (temp.path() / "config").string()},
                                                 {"XDG_RUNTIME_DIR", (temp.path() / "runtime").string()},
                                                 {"XDG_DATA_HOME", (temp.path() / "data").string()},
                                                 {"VORNEX_TRACE", trace.string()}}),
                                errors);
    ASSERT_GT(program, 0);
    EXPECT_EQ(waitFor(program, 30s), 0);
    EXPECT_NE(
        readAll(errors).find("Aucun affichage graphique n’est disponible. Ouvrez VORNEX depuis votre session "
                             "de bureau."),
        std::string::npos)
        << readAll(errors);
    // The lock is the only thing traced as closed: no server, App or web view appears before it.
    EXPECT_EQ(lines(readAll(trace)), (std::vector<std::string>{"close single-instance lock"}));
}

// Prepares leftovers of different ages and names, then checks which of them one short run removes.
TEST(Startup, TemporaryFilesAKilledCopyLeftAreRemovedAtTheNextStart) {
    TempFolder temp;
    const auto config = temp.path() / "config";
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(temp.path() / "runtime");
    const auto touch = [&](const std::string& name, std::chrono::seconds age) {
        std::ofstream(config / name) << "half a vault";
        // Backdates the file, since its modification time is what tells a leftover from a write in
        // progress.
        std::filesystem::last_write_time(config / name, std::filesystem::file_time_type::clock::now() - age);
    };
    touch("accounts.dat.0123456789ab.tmp", std::chrono::hours(2));
    touch("accounts.dat.a1b2c3d4e5f6.tmp", std::chrono::hours(30));
    touch("accounts.dat.fedcba987654.tmp", 2s);  // as young as another copy's write in progress
    // Old enough to go, but without the vault's name in front, so it must stay.
    touch("notes.tmp", std::chrono::hours(2));
    // Without a display the run ends by itself, so the clean-up has to happen even when no window
    // ever opens.
    const pid_t program = start(VORNEX_PROGRAM,
                                environmentWith({{"DISPLAY", ""},
                                                 {"WAYLAND_DISPLAY", ""},
                                                 {"VORNEX_CONFIG_DIR", config.string()},
                                                 {"XDG_RUNTIME_DIR", (temp.path() / "runtime").string()},
                                                 {"XDG_DATA_HOME", (temp.path() / "data").string()}}),
                                temp.path() / "stderr.txt");
    ASSERT_GT(program, 0);
    EXPECT_EQ(waitFor(program, 30s), 0);
    std::set<std::string> left;
    // Looks at .tmp files alone, so anything else the program writes to its configuration folder
    // does not affect the result.
    for (const auto& entry : std::filesystem::directory_iterator(config))
        if (entry.path().extension() == ".tmp") left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"accounts.dat.fedcba987654.tmp", "notes.tmp"}));
}

}  // namespace
}  // namespace vornex
