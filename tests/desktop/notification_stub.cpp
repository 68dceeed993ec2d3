// A stand-in for the desktop's notification service on the session bus it is started on: it owns
// org.freedesktop.Notifications, answers as a server would, and prints one line per Notify call
//   NOTIFY <app name>\t<summary>\t<body>\t<desktop-entry hint>
// after "READY" once the name is owned. Tabs and line breaks inside values become spaces.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming calls against this XML, so a method it does not declare, or arguments of
// another signature, are refused before onCall runs. The out arguments must agree with the tuples
// onCall returns.
constexpr const char* kInterface = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

// Raised before use, so the first id is 1. Zero stays free because in Notify it means that nothing
// is replaced.
guint32 lastId = 0;

// Keeps each record on one line with four fields: "a\tb\n" comes out as "a b ". Null becomes an
// empty field.
std::string flat(const char* text) {
    std::string out = text == nullptr ? "" : text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

// Runs on the main loop's thread, so lastId needs no lock. Each branch answers exactly once, since
// returning a value uses up the invocation.
void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
    const std::string name = method;
    if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        GVariant* actions = nullptr;
        GVariant* hints = nullptr;
        // The "&s" strings point into parameters and are not freed; "@" hands over new references
        // to actions and hints, released below.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                      &hints, &timeout);
        const gchar* entry = nullptr;
        // A missing hint, or one that is not a string, leaves entry null. When found it points
        // into hints, so it is printed before hints is released.
        g_variant_lookup(hints, "desktop-entry", "&s", &entry);
        std::printf("NOTIFY %s\t%s\t%s\t%s\n", flat(app).c_str(), flat(summary).c_str(), flat(body).c_str(),
                    flat(entry).c_str());
        // Stdout into a pipe is block buffered; flushing here puts the line out before the caller
        // gets its answer.
        std::fflush(stdout);
        g_variant_unref(actions);
        g_variant_unref(hints);
        // A replacement keeps its id and leaves the counter alone: two new notifications get 1 and
        // 2, replacing 1 returns 1, and the next new one gets 3.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", replaces != 0 ? replaces : ++lastId));
    } else if (name == "GetCapabilities") {
        const gchar* capabilities[] = {"body", "actions", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stub", "vornex-tests", "1", "1.2"));
    } else {
        // CloseNotification ends here: an empty reply, so that its caller does not wait for a
        // timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

const GDBusInterfaceVTable kVTable{onCall, nullptr, nullptr, {}};

// Shared by the bus callbacks through their data pointer. It lives on main's stack, so it must
// outlast the loop.
struct Stub {
    GDBusNodeInfo* info;
    GMainLoop* loop;
};

// GDBus calls this before it requests the name, so the object is already registered when onName
// announces READY.
void onBus(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* stub = static_cast<Stub*>(data);
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", stub->info->interfaces[0],
                                      &kVTable, nullptr, nullptr, nullptr);
}

void onName(GDBusConnection*, const gchar*, gpointer) {
    std::printf("READY\n");
    std::fflush(stdout);
}

// The name lost, or never owned, ends the stub.
void onLost(GDBusConnection*, const gchar*, gpointer data) {
    g_main_loop_quit(static_cast<Stub*>(data)->loop);
}

// Called from the main loop, not inside the signal handler, so GLib calls are allowed here.
gboolean onStop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    Stub stub{g_dbus_node_info_new_for_xml(kInterface, nullptr), g_main_loop_new(nullptr, FALSE)};
    // Returns at once; the three callbacks arrive only while the loop below runs.
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                                       G_BUS_NAME_OWNER_FLAGS_NONE, onBus, onName, onLost, &stub, nullptr);
    g_unix_signal_add(SIGTERM, onStop, stub.loop);
    g_unix_signal_add(SIGINT, onStop, stub.loop);
    g_main_loop_run(stub.loop);
    // Reached after onLost or onStop quits the loop. The name goes first, while the loop and node
    // info its callbacks use still exist.
    g_bus_unown_name(owner);
    g_main_loop_unref(stub.loop);
    g_dbus_node_info_unref(stub.info);
    return 0;
}
