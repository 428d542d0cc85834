#include "platform/linux/focused_text_atspi.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// The accessibility bus is spoken to directly over a private D-Bus connection.
// The client library keeps one process-wide connection that the toolkit's
// accessibility bridge for our own windows shares and dispatches on the
// interface thread; a blocking call from another thread on it can lose its
// reply to that thread and report a time-out although the answer came.

namespace pelka::platform {
namespace {

// How long one call to another program may take; a slow answer only delays the
// correction watcher's next look, while a failed read ends it.
constexpr int kCallTimeoutMs = 5000;
// How long the session bus may take to name the accessibility bus.
constexpr int kBusQueryTimeoutMs = 1000;
// Bounds of the tree walk used when a program cannot search its own tree: deep
// enough for any real widget tree, finite for a cyclic or huge one.
constexpr int kMaxDepth = 40;
constexpr int kMaxVisited = 5000;

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kCollection = "org.a11y.atspi.Collection";
constexpr const char* kText = "org.a11y.atspi.Text";

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// An accessible object: the bus name of its program and its object path.
struct Ref {
    std::string bus;
    std::string path;
};

Variant call(GDBusConnection* c, const Ref& to, const char* iface, const char* method,
             GVariant* args, const char* reply_type) {
    GError* e = nullptr;
    GVariant* v = g_dbus_connection_call_sync(
        c, to.bus.c_str(), to.path.c_str(), iface, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &e);
    g_clear_error(&e);
    return Variant(v);
}

// The references of an "(a(so))" reply.
std::vector<Ref> refs_of(GVariant* reply) {
    std::vector<Ref> out;
    GVariantIter* it = nullptr;
    g_variant_get(reply, "(a(so))", &it);
    const char* bus = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_loop(it, "(&s&o)", &bus, &path)) out.push_back({bus, path});
    g_variant_iter_free(it);
    return out;
}

std::vector<Ref> children(GDBusConnection* c, const Ref& of) {
    Variant v = call(c, of, kAccessible, "GetChildren", nullptr, "(a(so))");
    return v ? refs_of(v.get()) : std::vector<Ref>{};
}

std::optional<int64_t> pid_of(GDBusConnection* c, const std::string& bus_name) {
    Variant v = call(c, {"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)");
    if (!v) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(v.get(), "(u)", &pid);
    return pid;
}

bool is_focused(GDBusConnection* c, const Ref& r) {
    Variant v = call(c, r, kAccessible, "GetState", nullptr, "(au)");
    if (!v) return false;
    Variant words(g_variant_get_child_value(v.get(), 0));
    if (g_variant_n_children(words.get()) == 0) return false;
    guint32 first = 0;
    g_variant_get_child(words.get(), 0, "u", &first);
    return (first >> ATSPI_STATE_FOCUSED) & 1u;
}

// The program answers for itself which element has the focus, in one call, from
// its live state.
std::optional<Ref> focused_by_search(GDBusConnection* c, const Ref& app) {
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&states, "i", static_cast<gint32>(1u << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&states, "i", 0);
    GVariant* rule = g_variant_new("(aiia{ss}iaiiasib)", &states,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), nullptr,
                                   static_cast<gint32>(ATSPI_Collection_MATCH_ALL), FALSE);
    Variant v =
        call(c, app, kCollection, "GetMatches",
             g_variant_new("(@(aiia{ss}iaiiasib)uib)", rule,
                           static_cast<guint32>(ATSPI_Collection_SORT_ORDER_CANONICAL), 1, TRUE),
             "(a(so))");
    if (!v) return std::nullopt;
    auto hits = refs_of(v.get());
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

// For programs without the search: a depth-first walk asking each element's state.
std::optional<Ref> focused_by_walk(GDBusConnection* c, const Ref& at, int depth, int& budget) {
    if (depth > kMaxDepth || --budget < 0) return std::nullopt;
    if (is_focused(c, at)) return at;
    for (const auto& child : children(c, at))
        if (auto hit = focused_by_walk(c, child, depth + 1, budget)) return hit;
    return std::nullopt;
}

std::optional<std::string> text_of(GDBusConnection* c, const Ref& r) {
    Variant role = call(c, r, kAccessible, "GetRole", nullptr, "(u)");
    if (!role) return std::nullopt;
    guint32 role_id = 0;
    g_variant_get(role.get(), "(u)", &role_id);
    if (role_id == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
    Variant count = call(c, r, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kText, "CharacterCount"), "(v)");
    if (!count) return std::nullopt;
    GVariant* boxed = nullptr;
    g_variant_get(count.get(), "(v)", &boxed);
    Variant inner(boxed);
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
    const gint32 n = g_variant_get_int32(inner.get());
    Variant text = call(c, r, kText, "GetText", g_variant_new("(ii)", 0, n), "(s)");
    if (!text) return std::nullopt;
    const char* s = nullptr;
    g_variant_get(text.get(), "(&s)", &s);
    return std::string(s ? s : "");
}

// The accessibility bus's address: the one the environment names, else the one
// the session bus gives.
std::optional<std::string> a11y_bus_address() {
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return given;
    GError* e = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
    g_clear_error(&e);
    if (!session) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusQueryTimeoutMs, nullptr, &e);
    g_clear_error(&e);
    g_object_unref(session);
    if (!reply) return std::nullopt;
    const char* a = nullptr;
    g_variant_get(reply, "(&s)", &a);
    std::string address = a ? a : "";
    g_variant_unref(reply);
    if (address.empty()) return std::nullopt;
    return address;
}

GDBusConnection* connect_a11y_bus() {
    auto address = a11y_bus_address();
    if (!address) return nullptr;
    GError* e = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_clear_error(&e);
    if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

}  // namespace

struct AtspiFocusedText::Impl {
    std::mutex m;
    GDBusConnection* bus = nullptr;  // private to this reader; guarded by `m`

    // The connection, opened again when the bus went away since the last read.
    GDBusConnection* connection() {
        std::lock_guard lk(m);
        if (bus && g_dbus_connection_is_closed(bus)) {
            g_object_unref(bus);
            bus = nullptr;
        }
        if (!bus) bus = connect_a11y_bus();
        return bus ? static_cast<GDBusConnection*>(g_object_ref(bus)) : nullptr;
    }
};

// The bus is looked up at the first read, not at start-up: only the correction
// watcher reads, and only after a dictation.
AtspiFocusedText::AtspiFocusedText() : impl_(std::make_unique<Impl>()) {}

AtspiFocusedText::~AtspiFocusedText() {
    if (impl_->bus) {
        (void)g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
        g_object_unref(impl_->bus);
    }
}

std::optional<std::string> AtspiFocusedText::focused_text(int64_t pid) {
    if (pid <= 0) return std::nullopt;
    GDBusConnection* c = impl_->connection();
    if (!c) return std::nullopt;
    std::optional<std::string> out;
    for (const auto& app : children(c, {kRegistry, kRootPath})) {
        if (pid_of(c, app.bus) != pid) continue;
        auto focused = focused_by_search(c, app);
        if (!focused) {
            int budget = kMaxVisited;
            focused = focused_by_walk(c, app, 0, budget);
        }
        if (focused) out = text_of(c, *focused);
        break;
    }
    g_object_unref(c);
    return out;
}

}  // namespace pelka::platform
