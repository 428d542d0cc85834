// paste_text from the call to the text in the target application's entry, on the
// test desktop (target: under 60 ms, of which 45 ms is the pause before the chord).
// Run inside scripts/desktop-session.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "dictation/insertion.h"
#include "platform/foreground.h"
#include "platform/linux/desktop_linux.h"
#include "target_support.h"

namespace {

using namespace pelka;

void BM_PasteTextIntoTarget(benchmark::State& st) {
    if (!std::getenv("DISPLAY")) {
        st.SkipWithError("needs the test desktop (scripts/desktop-session)");
        return;
    }
    testing::GtkLoopThread gtk;
    platform::LinuxDesktop linux_desktop(
        [&](std::function<void()> fn) { gtk.run_on_ui(std::move(fn)); });
    platform::Desktop& desktop = *linux_desktop.desktop();
    testing::TargetApp target;
    if (!target.ok()) {
        st.SkipWithError("the target application did not start");
        return;
    }
    std::optional<platform::WindowInfo> w;
    for (int i = 0; i < 300 && !(w && w->pid == target.pid()); ++i) {
        w = desktop.foreground->active_window();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!w || w->pid != target.pid()) {
        st.SkipWithError("the target window did not become active");
        return;
    }
    const std::string text = "Dobrý den, tady je diktát číslo jedna.";
    for (auto _ : st) {
        target.send("CLEAR");
        if (!target.wait_line("CLEARED", std::chrono::seconds(5))) {
            st.SkipWithError("the target did not clear its entry");
            break;
        }
        auto t0 = std::chrono::steady_clock::now();
        (void)paste_text(desktop, w->id, text);
        auto line = target.wait_line("ENTRY ", std::chrono::seconds(5));
        auto t1 = std::chrono::steady_clock::now();
        if (!line) {
            st.SkipWithError("the text did not arrive");
            break;
        }
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    st.SetLabel("target < 60 ms");
}
BENCHMARK(BM_PasteTextIntoTarget)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
