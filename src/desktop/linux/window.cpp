#include "desktop/linux/window.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <sstream>

#include "desktop/external_link.hpp"
#include "desktop/linux/downloads.hpp"
#include "desktop/linux/navigation_policy.hpp"
#include "desktop/trace.hpp"

namespace vornex {

namespace {

// The web view's storage and cache. Earlier builds named the folder "WebView2": it is taken over
// once, so the page's stored state survives the rename.
std::filesystem::path webDataFolder(const std::filesystem::path& folder) {
    const auto data = folder / "web";
    const auto earlier = folder / "WebView2";
    std::error_code ignored;
    if (!std::filesystem::exists(data, ignored) && std::filesystem::exists(earlier, ignored))
        std::filesystem::rename(earlier, data, ignored);
    return data;
}

constexpr const char* windowTitle = "VORNEX TV & ZAVORI";
// The desktop entry's name (packaging/tv.vornex.Player.desktop): notifications and the window's
// class name it, so that desktops show them with the entry's name and icon.
constexpr const char* desktopEntry = "tv.vornex.Player";
constexpr auto activityInterval = std::chrono::milliseconds(200);
// WebKitGTK draws a page's drop-down lists with the GTK theme: its dark variant, as the page is,
// rather than a white box.
void preferDarkTheme() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
}

// The desktop's scale as its font resolution tells it (GNOME's text scaling); 96 dpi is 1.
double desktopScale(GdkScreen* screen) {
    const double dpi = gdk_screen_get_resolution(screen);
    return dpi > 0 ? dpi / 96 : 1;
}

GdkRectangle primaryMonitorArea(GdkDisplay* display) {
    GdkRectangle area{0, 0, 0, 0};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &area);
    return area;
}

GdkRectangle monitorAreaOf(GtkWidget* window) {
    GdkRectangle area{0, 0, 0, 0};
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window));
    if (monitor != nullptr)
        gdk_monitor_get_geometry(monitor, &area);
    else
        area = primaryMonitorArea(display);
    return area;
}

// What the page asked for, as it asked for it: the tests compare it with the surface's X11 window.
void traceLayout(const Rect& rect) {
    if (!Tracing()) return;
    std::ostringstream line;
    line << "layout " << rect.x << ' ' << rect.y << ' ' << rect.width << ' ' << rect.height << ' '
         << rect.scale << ' ' << (rect.visible ? "visible" : "hidden") << ' '
         << (rect.full ? "full" : "window");
    Trace(line.str());
}

Window* self(gpointer data) {
    return static_cast<Window*>(data);
}

gboolean onChildPosition(GtkOverlay*, GtkWidget* child, GdkRectangle* allocation, gpointer data) {
    if (child != self(data)->Surface()) return FALSE;
    return self(data)->placeSurface(&allocation->x, &allocation->y, &allocation->width, &allocation->height);
}

gboolean onSurfaceDraw(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
}

gboolean onSurfacePress(GtkWidget*, GdkEvent* event, gpointer data) {
    self(data)->videoPressed(event);
    return FALSE;
}

void onPointerMoved(GtkEventControllerMotion*, double, double, gpointer data) {
    self(data)->userInput();
}

void onPressed(GtkGestureMultiPress*, int, double, double, gpointer data) {
    self(data)->userInput();
}

gboolean onKeyPressed(GtkEventControllerKey*, unsigned key, unsigned, GdkModifierType, gpointer data) {
    self(data)->userInput();
    if (key != GDK_KEY_F11) return FALSE;
    self(data)->toggleFullScreen();
    return TRUE;
}

// Sees the window's input before the page or the video surface does, and lets it through.
GtkEventController* watchInput(GtkEventController* controller) {
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    return controller;
}

void onActiveChanged(GObject* window, GParamSpec*, gpointer data) {
    self(data)->focusChanged(gtk_window_is_active(GTK_WINDOW(window)));
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    self(data)->stateChanged((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    self(data)->closeRequested();
    return TRUE;  // the window lives on until the closers destroy it
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) Trace("loaded");
}

// WebKit's own menu (Back, Forward, Reload, in English) has no place in the program.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri == nullptr ? std::string() : std::string(uri);
    const Navigation choice =
        DecideNavigation(self(data)->Origin(), target, webkit_navigation_action_is_user_gesture(action));
    // The page never opens windows of its own: a new window is only ever a link to follow outside.
    if (choice == Navigation::Inside && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (choice == Navigation::Outside) {
        try {
            OpenExternal(target);
        } catch (const std::exception&) {
            // Nothing to tell: the page stays where it was.
        }
    }
    return TRUE;
}

// The page's reminders are desktop notifications: allowed for our own page, refused to any other.
// Other requests keep WebKit's answer, a refusal.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string& origin = self(data)->Origin();
    if (uri != nullptr && !origin.empty() && OriginOf(uri) == origin)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// Our own page starts allowed: the loopback port changes at every start, so a permission given in
// an earlier run could not be found again, and reminders saved then must still show.
void allowOwnNotifications(WebKitWebContext* context, const std::string& origin) {
    if (origin.empty()) return;
    WebKitSecurityOrigin* own = webkit_security_origin_new_for_uri(origin.c_str());
    GList* allowed = g_list_append(nullptr, own);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(own);
}

void onInitializeNotifications(WebKitWebContext* context, gpointer data) {
    allowOwnNotifications(context, self(data)->Origin());
}

// The picture as it shows on the screen: libVLC draws into a child window of the surface, which
// only the screen's own pixels hold. Nothing when the surface is not on the screen.
GdkPixbuf* screenPixels(GtkWidget* surface) {
    GdkWindow* native = gtk_widget_get_window(surface);
    if (native == nullptr || !gdk_window_is_viewable(native)) return nullptr;
    int x = 0, y = 0;
    gdk_window_get_origin(native, &x, &y);
    const int scale = gdk_window_get_scale_factor(native);
    const int width = gdk_window_get_width(native) * scale;
    const int height = gdk_window_get_height(native) * scale;
    if (width <= 0 || height <= 0) return nullptr;
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
}

// The frame as a JPEG data address, at most 1280 pixels wide: a page background, not a capture.
std::string stillAddress(GdkPixbuf* frame) {
    constexpr int maxWidth = 1280;
    GdkPixbuf* scaled = nullptr;
    const int width = gdk_pixbuf_get_width(frame);
    if (width > maxWidth) {
        const int height = gdk_pixbuf_get_height(frame) * maxWidth / width;
        scaled = gdk_pixbuf_scale_simple(frame, maxWidth, std::max(1, height), GDK_INTERP_BILINEAR);
    }
    gchar* bytes = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(scaled != nullptr ? scaled : frame, &bytes, &size, "jpeg",
                                                 nullptr, "quality", "85", nullptr);
    if (scaled != nullptr) g_object_unref(scaled);
    if (!saved) return {};
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
    std::string address = std::string("data:image/jpeg;base64,") + encoded;
    g_free(encoded);
    g_free(bytes);
    return address;
}

gboolean onQueued(gpointer data) {
    self(data)->drainQueue();
    return G_SOURCE_REMOVE;
}

}  // namespace

void PrepareDisplayThreads() {
    XInitThreads();
}

std::unique_ptr<Window> Window::New(const std::filesystem::path& folder) {
    std::unique_ptr<Window> window(new Window());
    if (!window->build(folder)) return nullptr;
    return window;
}

bool Window::build(const std::filesystem::path& folder) {
    // libVLC draws into an X11 window: on Wayland desktops this runs through XWayland.
    gdk_set_allowed_backends("x11");
    g_set_prgname(desktopEntry);
    g_set_application_name(windowTitle);
    if (!gtk_init_check(nullptr, nullptr)) return false;
    thread_ = std::this_thread::get_id();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    preferDarkTheme();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, windowTitle);
    const GdkRectangle screen = primaryMonitorArea(display);
    const WindowSize size =
        InitialWindowSize(desktopScale(gdk_display_get_default_screen(display)), screen.width, screen.height);
    gtk_window_set_default_size(window, size.width, size.height);
    GdkGeometry hints{};
    hints.min_width = size.minWidth;
    hints.min_height = size.minHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    const auto data = webDataFolder(folder);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", (data / "data").c_str(),
                                        "base-cache-directory", (data / "cache").c_str(), nullptr);
    // The page only ever talks to our loopback server: never through the player's proxy, which the
    // environment names and which refuses browsers.
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                           nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    SaveDownloadsInDownloadFolder(context);
    g_signal_connect(context, "initialize-notification-permissions", G_CALLBACK(onInitializeNotifications),
                     this);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    if (view == nullptr) {
        gtk_widget_destroy(window_);
        window_ = nullptr;
        return false;
    }
    view_ = WEBKIT_WEB_VIEW(view);
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), FALSE);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(onPermissionRequest), this);

    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    gtk_container_add(GTK_CONTAINER(overlay_), view);

    surface_ = gtk_drawing_area_new();
    gtk_widget_add_events(surface_, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    gtk_widget_set_no_show_all(surface_, TRUE);  // hidden until the page shows its video area
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), surface_);

    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(onChildPosition), this);
    g_signal_connect(surface_, "draw", G_CALLBACK(onSurfaceDraw), this);
    g_signal_connect(surface_, "button-press-event", G_CALLBACK(onSurfacePress), this);
    motion_ = watchInput(gtk_event_controller_motion_new(window_));
    g_signal_connect(motion_, "motion", G_CALLBACK(onPointerMoved), this);
    keys_ = watchInput(gtk_event_controller_key_new(window_));
    g_signal_connect(keys_, "key-pressed", G_CALLBACK(onKeyPressed), this);
    GtkGesture* presses = gtk_gesture_multi_press_new(window_);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(presses), 0);
    presses_ = watchInput(GTK_EVENT_CONTROLLER(presses));
    g_signal_connect(presses_, "pressed", G_CALLBACK(onPressed), this);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActiveChanged), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);

    gtk_widget_show_all(window_);
    // The surface needs its own X11 window, fixed for its life, before libVLC is given it.
    gtk_widget_realize(surface_);
    GdkWindow* native = gtk_widget_get_window(surface_);
    if (native == nullptr || !gdk_window_ensure_native(native)) return false;
    xid_ = gdk_x11_window_get_xid(native);
    Trace("surface " + std::to_string(xid_));
    return true;
}

Window::~Window() {
    abandonQueue();
    Close();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    for (GtkEventController* controller : {motion_, keys_, presses_})
        if (controller != nullptr) g_object_unref(controller);
}

void Window::Layout(const Rect& rect) {
    Dispatch([this, rect] { applyLayout(rect); });
}

void Window::applyLayout(const Rect& rect) {
    traceLayout(rect);
    const bool watch = rect.full && rect.visible;
    const bool wasWatching = watchFull_.exchange(watch);
    if (rect.full != full_) {
        full_ = rect.full;
        // Full screen asked for with F11 outlasts the player's.
        if (!keyFull_) full_ ? enterFullScreen() : leaveFullScreen();
    }
    const auto place = SurfacePlacement(rect, gtk_widget_get_scale_factor(window_));
    if (!place) {
        if (surfaceShown_) handOverStill();
        surfaceShown_ = false;
        gtk_widget_hide(surface_);
    } else if (!surfaceShown_ || !(*place == place_)) {
        // Only a real change: a new allocation repaints the surface black over libVLC's picture,
        // which stays black until the next picture (the whole of a change of channel).
        place_ = *place;
        gtk_widget_show(surface_);
        gtk_widget_queue_resize(overlay_);
        if (GdkWindow* native = gtk_widget_get_window(surface_)) gdk_window_raise(native);
        surfaceShown_ = true;
    }
    // The first moment of watched full screen counts as activity, so the page shows its controls.
    if (watch && !wasWatching) signalActivity();
}

// The page shows the picture's last frame in its place while the surface hides (under a dialog, for
// one), so that the video area does not turn black.
void Window::handOverStill() {
    GdkPixbuf* frame = screenPixels(surface_);
    if (frame == nullptr) return;
    const std::string address = stillAddress(frame);
    g_object_unref(frame);
    if (address.empty()) return;
    Evaluate("window.dispatchEvent(new CustomEvent('native-video-still', {detail: '" + address + "'}))");
}

bool Window::placeSurface(int* x, int* y, int* width, int* height) const {
    *x = place_.x;
    *y = place_.y;
    *width = place_.width;
    *height = place_.height;
    return true;
}

void Window::toggleFullScreen() {
    keyFull_ = !keyFull_;
    if (full_) return;  // the player's full screen already holds the window
    keyFull_ ? enterFullScreen() : leaveFullScreen();
}

void Window::enterFullScreen() {
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_get_position(window, &oldX_, &oldY_);
    gtk_window_get_size(window, &oldWidth_, &oldHeight_);
    GdkScreen* screen = gtk_widget_get_screen(window_);
    emulatedFull_ = !gdk_x11_screen_supports_net_wm_hint(
        screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
    if (!emulatedFull_) {
        gtk_window_fullscreen(window);
        return;
    }
    // No window manager to ask: cover the monitor ourselves.
    oldDecorated_ = gtk_window_get_decorated(window);
    const GdkRectangle monitor = monitorAreaOf(window_);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_move(window, monitor.x, monitor.y);
    gtk_window_resize(window, monitor.width, monitor.height);
}

void Window::leaveFullScreen() {
    GtkWindow* window = GTK_WINDOW(window_);
    if (emulatedFull_)
        gtk_window_set_decorated(window, oldDecorated_);
    else
        gtk_window_unfullscreen(window);
    // Back exactly where the user had the window, also if it was moved before.
    gtk_window_move(window, oldX_, oldY_);
    gtk_window_resize(window, oldWidth_, oldHeight_);
}

void Window::videoPressed(const GdkEvent* event) {
    if (event->type == GDK_2BUTTON_PRESS && event->button.button == 1 && onVideo_) onVideo_();
}

void Window::userInput() {
    if (!watchFull_.load()) return;
    if (std::chrono::steady_clock::now() - lastActivity_ < activityInterval) return;
    signalActivity();
}

void Window::focusChanged(bool focused) {
    if (focused && watchFull_.load()) signalActivity();
}

void Window::stateChanged(bool iconified) {
    iconified_ = iconified;
}

void Window::signalActivity() {
    if (watchClosed_.load() || !onActivity_ || !gtk_window_is_active(GTK_WINDOW(window_))) return;
    lastActivity_ = std::chrono::steady_clock::now();
    onActivity_();
}

void Window::closeRequested() {
    gtk_widget_hide(window_);
    if (running_) gtk_main_quit();
}

void Window::SetIcon(std::string_view png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool read =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr);
    if (read) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
            gtk_window_set_icon(GTK_WINDOW(window_), icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

void Window::Navigate(const std::string& address) {
    origin_ = OriginOf(address);
    allowOwnNotifications(webkit_web_view_get_context(view_), origin_);
    webkit_web_view_load_uri(view_, address.c_str());
}

void Window::Evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void Window::Run() {
    running_ = true;
    gtk_main();
    running_ = false;
    abandonQueue();
}

void Window::Close() {
    watchClosed_ = true;
}

void Window::Terminate() {
    post([this](bool run) {
        if (run && running_) gtk_main_quit();
    });
}

bool Window::Dispatch(std::function<void()> work) {
    return post([work = std::move(work)](bool run) {
        if (run) work();
    });
}

bool Window::post(std::function<void(bool)> task) {
    std::lock_guard lock(queueMu_);
    if (stopped_) return false;
    queue_.push_back(std::move(task));
    if (idleSource_ == 0) idleSource_ = g_idle_add_full(G_PRIORITY_DEFAULT, onQueued, this, nullptr);
    return true;
}

void Window::drainQueue() {
    std::deque<std::function<void(bool)>> tasks;
    {
        std::lock_guard lock(queueMu_);
        tasks.swap(queue_);
        idleSource_ = 0;
    }
    for (auto& task : tasks) {
        try {
            task(true);
        } catch (...) {
            // A failing piece of queued work must not take the window down with it.
        }
    }
}

// Once the loop has ended nothing runs queued work any more: waiters are told so at once.
void Window::abandonQueue() {
    std::deque<std::function<void(bool)>> tasks;
    {
        std::lock_guard lock(queueMu_);
        stopped_ = true;
        if (idleSource_ != 0) g_source_remove(idleSource_);
        idleSource_ = 0;
        tasks.swap(queue_);
    }
    for (auto& task : tasks) task(false);
}

}  // namespace vornex
