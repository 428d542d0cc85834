#include "platform/linux/focused_text_atspi.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>

#include <condition_variable>
#include <deque>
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
            AtspiAccessible* focused = find_focused(app, 0);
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

struct AtspiFocusedText::Impl {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
    bool usable = false;

    void run() {
        if (usable) (void)atspi_init();
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(m);
                cv.wait(lk, [&] { return stopping || !jobs.empty(); });
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        if (usable) (void)atspi_exit();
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
    }
    impl_->cv.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::optional<std::string> AtspiFocusedText::focused_text(int64_t pid) {
    if (pid <= 0 || !impl_->usable) return std::nullopt;
    auto job = std::make_shared<std::packaged_task<std::optional<std::string>()>>(
        [pid] { return focused_text_of(pid); });
    auto answer = job->get_future();
    {
        std::lock_guard lk(impl_->m);
        if (impl_->stopping) return std::nullopt;
        impl_->jobs.emplace_back([job] { (*job)(); });
    }
    impl_->cv.notify_one();
    return answer.get();
}

}  // namespace pelka::platform
