#include "platform/linux/focused_text_atspi.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace pelka::platform {
namespace {

// Deep enough for any real widget tree; a bound keeps a cyclic or broken tree finite.
constexpr int kMaxDepth = 40;

void unref(gpointer obj) {
    if (obj) g_object_unref(obj);
}

bool has_state(AtspiAccessible* o, AtspiStateType state) {
    AtspiStateSet* ss = atspi_accessible_get_state_set(o);
    if (!ss) return false;
    const bool on = atspi_state_set_contains(ss, state);
    g_object_unref(ss);
    return on;
}

AtspiAccessible* find_focused(AtspiAccessible* o, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (has_state(o, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(o));
    GError* e = nullptr;
    const gint n = atspi_accessible_get_child_count(o, &e);
    g_clear_error(&e);
    for (gint i = 0; i < n; ++i) {
        AtspiAccessible* c = atspi_accessible_get_child_at_index(o, i, &e);
        g_clear_error(&e);
        if (!c) continue;
        AtspiAccessible* hit = find_focused(c, depth + 1);
        g_object_unref(c);
        if (hit) return hit;
    }
    return nullptr;
}

// The application answers for itself which of its elements has the focus, in
// one call. The client library's cached states are not trusted for this: they
// follow focus changes only through events, and a cache filled while the window
// was inactive keeps saying that nothing is focused.
AtspiAccessible* focused_by_collection(AtspiAccessible* app) {
    AtspiCollection* collection = atspi_accessible_get_collection_iface(app);
    if (!collection) return nullptr;
    AtspiStateSet* wanted = atspi_state_set_new(nullptr);
    atspi_state_set_add(wanted, ATSPI_STATE_FOCUSED);
    AtspiMatchRule* rule = atspi_match_rule_new(
        wanted, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    g_object_unref(wanted);
    GError* e = nullptr;
    GArray* hits = atspi_collection_get_matches(collection, rule,
                                                ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &e);
    g_clear_error(&e);
    g_object_unref(rule);
    g_object_unref(collection);
    AtspiAccessible* found = nullptr;
    if (hits) {
        if (hits->len > 0)
            found = static_cast<AtspiAccessible*>(
                g_object_ref(g_array_index(hits, AtspiAccessible*, 0)));
        for (guint i = 0; i < hits->len; ++i)
            g_object_unref(g_array_index(hits, AtspiAccessible*, i));
        g_array_free(hits, TRUE);
    }
    return found;
}

AtspiAccessible* focused_in(AtspiAccessible* app) {
    if (AtspiAccessible* hit = focused_by_collection(app)) return hit;
    // Without the collection interface the tree is walked, on fresh states.
    atspi_accessible_clear_cache(app);
    return find_focused(app, 0);
}

std::optional<std::string> read_text(AtspiAccessible* o) {
    GError* e = nullptr;
    const AtspiRole role = atspi_accessible_get_role(o, &e);
    g_clear_error(&e);
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return std::nullopt;
    AtspiText* t = atspi_accessible_get_text_iface(o);
    if (!t) return std::nullopt;
    const gint n = atspi_text_get_character_count(t, &e);
    std::optional<std::string> out;
    if (!e) {
        gchar* s = atspi_text_get_text(t, 0, n, &e);
        if (!e && s) out = std::string(s);
        g_free(s);
    }
    g_clear_error(&e);
    g_object_unref(t);
    return out;
}

std::optional<std::string> focused_text_of(int64_t pid) {
    AtspiAccessible* desk = atspi_get_desktop(0);
    if (!desk) return std::nullopt;
    GError* e = nullptr;
    const gint apps = atspi_accessible_get_child_count(desk, &e);
    g_clear_error(&e);
    std::optional<std::string> out;
    for (gint i = 0; i < apps && !out; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desk, i, &e);
        g_clear_error(&e);
        if (!app) continue;
        const guint app_pid = atspi_accessible_get_process_id(app, &e);
        const bool mine = !e && static_cast<int64_t>(app_pid) == pid;
        g_clear_error(&e);
        if (mine) {
            AtspiAccessible* focused = focused_in(app);
            if (focused) {
                out = read_text(focused);
                g_object_unref(focused);
            }
        }
        g_object_unref(app);
        if (mine) break;
    }
    unref(desk);
    return out;
}

// How long one call to another program may take. The library's own limit is
// under a second, which a busy machine exceeds now and then, and any failed read
// ends a correction watcher; a slow answer only delays the next look.
constexpr int kCallTimeoutMs = 5000;
// The longer limit the library allows a program that has just appeared.
constexpr int kStartupTimeoutMs = 15000;

// How long the session bus may take to name the accessibility bus.
constexpr int kBusQueryTimeoutMs = 1000;

// The accessibility bus's address once a connection to it has succeeded. The
// accessibility library ends the whole process when it cannot reach its bus
// (and it may find a stale address left on the X root window by an earlier
// session), so it is only ever used on an address proven here.
std::optional<std::string> reachable_a11y_bus() {
    GError* e = nullptr;
    std::string address;
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) {
        address = given;
    } else {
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
        address = a ? a : "";
        g_variant_unref(reply);
    }
    if (address.empty()) return std::nullopt;
    GDBusConnection* probe = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_clear_error(&e);
    if (!probe) return std::nullopt;
    (void)g_dbus_connection_close_sync(probe, nullptr, nullptr);
    g_object_unref(probe);
    return address;
}

}  // namespace

// The thread owns a main context of its own and hands it to the accessibility
// library, so that the library's bus messages (cache updates, registry signals)
// are dispatched on this thread too instead of on the interface thread's default
// context; reads are queued onto the same context.
struct AtspiFocusedText::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::mutex m;
    bool stopping = false;
    std::thread thread;
    bool usable = false;

    ~Impl() {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    void run() {
        g_main_context_push_thread_default(context);
        if (usable) {
            (void)atspi_init();
            atspi_set_main_context(context);
            atspi_set_timeout(kCallTimeoutMs, kStartupTimeoutMs);
        }
        g_main_loop_run(loop);
        // Reads queued before the stop still get their answer.
        while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
        if (usable) (void)atspi_exit();
        g_main_context_pop_thread_default(context);
    }

    // Runs `job` on the thread; false once stopping.
    bool post(std::function<void()> job) {
        std::lock_guard lk(m);
        if (stopping) return false;
        queue(std::move(job));
        return true;
    }

    void queue(std::function<void()> job) {
        g_main_context_invoke_full(
            context, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
};

AtspiFocusedText::AtspiFocusedText() : impl_(std::make_unique<Impl>()) {
    // Settled here, before the program starts its other threads: the library
    // reads the address from the environment.
    if (auto address = reachable_a11y_bus()) {
        ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
        impl_->usable = true;
    }
    impl_->thread = std::thread([this] { impl_->run(); });
}

AtspiFocusedText::~AtspiFocusedText() {
    {
        std::lock_guard lk(impl_->m);
        impl_->stopping = true;
        GMainLoop* loop = impl_->loop;
        impl_->queue([loop] { g_main_loop_quit(loop); });
    }
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::optional<std::string> AtspiFocusedText::focused_text(int64_t pid) {
    if (pid <= 0 || !impl_->usable) return std::nullopt;
    auto job = std::make_shared<std::packaged_task<std::optional<std::string>()>>(
        [pid] { return focused_text_of(pid); });
    auto answer = job->get_future();
    if (!impl_->post([job] { (*job)(); })) return std::nullopt;
    return answer.get();
}

}  // namespace pelka::platform
