#include "platform/linux/focused_text_atspi.h"

#include <atspi/atspi.h>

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

}  // namespace

struct AtspiFocusedText::Impl {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    void run() {
        // Without a reachable accessibility bus every later read answers nothing.
        (void)atspi_init();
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
    }
};

AtspiFocusedText::AtspiFocusedText() : impl_(std::make_unique<Impl>()) {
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
    if (pid <= 0) return std::nullopt;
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
