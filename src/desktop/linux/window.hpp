#pragma once
// The main window: a GTK 3 window whose whole area is a WebKitGTK view of the page, with the video
// surface (a child with its own X11 window, drawn into by libVLC) laid over the page in a
// GtkOverlay. Everything that touches GTK runs on the thread that created the window; other
// threads hand work to it with Dispatch or DispatchWait.

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>

#include "core/base/errors.hpp"
#include "desktop/linux/window_geometry.hpp"
#include "desktop/vlc_player.hpp"

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkEventController GtkEventController;

namespace vornex {

// Lets libVLC's threads and GTK share the X connection; call before anything opens the display.
void PrepareDisplayThreads();

class Window final : public VideoSurface {
public:
    // Creates the window and its web view on the calling thread, which becomes the window thread.
    // Nothing when there is no display or the web view cannot be created. `folder` holds the web
    // view's data.
    static std::unique_ptr<Window> New(const std::filesystem::path& folder);
    // Destroys the web view and the window; window thread.
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    unsigned long XWindow() const override { return xid_; }
    bool Shown() const override { return surfaceShown_.load() && !iconified_.load(); }
    // Queued to the window thread in order; never blocks the caller.
    void Layout(const Rect& rect) override;

    // Double-click on the video surface; runs on the window thread.
    void OnVideo(std::function<void()> callback) { onVideo_ = std::move(callback); }
    // User activity in focused full screen with a visible video; runs on the window thread.
    void OnActivity(std::function<void()> callback) { onActivity_ = std::move(callback); }

    // Window thread.
    // The window's icon from PNG bytes; unreadable bytes leave the default icon.
    void SetIcon(std::string_view png);
    // Shows `address`; its origin becomes the only one the view shows inside from then on.
    void Navigate(const std::string& address);
    void Evaluate(const std::string& script);
    // Runs the main loop until the window is closed or Terminate is called.
    void Run();
    // Stops following user activity; later calls do nothing.
    void Close();

    // Any thread: ends the main loop.
    void Terminate();
    // Any thread: queues `work` for the window thread; false once the main loop has ended.
    bool Dispatch(std::function<void()> work);
    // Any thread: runs `work` on the window thread and waits for its result (or its exception).
    template <class Result>
    Result DispatchWait(std::function<Result()> work);

    // What tests and the host inspect, window thread.
    GtkWidget* Toplevel() const { return window_; }
    GtkWidget* Surface() const { return surface_; }
    WebKitWebView* View() const { return view_; }
    bool FullScreen() const { return full_; }
    bool OnWindowThread() const { return std::this_thread::get_id() == thread_; }
    const std::string& Origin() const { return origin_; }

    // Called by GTK's signal handlers.
    void applyLayout(const Rect& rect);
    bool placeSurface(int* x, int* y, int* width, int* height) const;
    void videoPressed(const GdkEvent* event);
    void userInput();
    // F11: the whole screen for the window, whatever the page shows.
    void toggleFullScreen();
    void focusChanged(bool focused);
    void stateChanged(bool iconified);
    void closeRequested();
    void drainQueue();

private:
    Window() = default;
    bool build(const std::filesystem::path& folder);
    void enterFullScreen();
    void leaveFullScreen();
    void signalActivity();
    void handOverStill();
    // Queues a task that is told whether it may run (false once the loop has ended).
    bool post(std::function<void(bool run)> task);
    void abandonQueue();

    std::thread::id thread_;
    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* surface_ = nullptr;
    unsigned long xid_ = 0;
    GtkEventController* motion_ = nullptr;  // user activity, watched in full screen
    GtkEventController* keys_ = nullptr;
    GtkEventController* presses_ = nullptr;

    // Window thread only.
    std::string origin_;  // the page's own, from the last Navigate
    SurfacePlace place_{};
    bool full_ = false;
    bool keyFull_ = false;       // asked for with F11
    bool emulatedFull_ = false;  // no window manager to ask: full screen done by hand
    int oldX_ = 0, oldY_ = 0, oldWidth_ = 0, oldHeight_ = 0;  // geometry before full screen
    bool oldDecorated_ = true;
    std::function<void()> onVideo_;
    std::function<void()> onActivity_;
    std::chrono::steady_clock::time_point lastActivity_{};
    bool running_ = false;

    std::atomic<bool> watchFull_{false};  // full screen with a visible video
    std::atomic<bool> watchClosed_{false};
    std::atomic<bool> surfaceShown_{false};
    std::atomic<bool> iconified_{false};

    std::mutex queueMu_;  // guards the three fields below
    std::deque<std::function<void(bool)>> queue_;
    unsigned idleSource_ = 0;
    bool stopped_ = false;
};

template <class Result>
Result Window::DispatchWait(std::function<Result()> work) {
    if (OnWindowThread()) return work();
    auto promise = std::make_shared<std::promise<Result>>();
    auto result = promise->get_future();
    const bool queued = post([promise, work = std::move(work)](bool run) {
        if (!run) {
            promise->set_exception(std::make_exception_ptr(Error("La fenêtre de VORNEX est fermée.")));
            return;
        }
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    if (!queued) throw Error("La fenêtre de VORNEX est fermée.");
    return result.get();
}

}  // namespace vornex
