// The fake shell's delayed work: it runs while the shell lives and never after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/fake/fake_shell.h"

namespace pelka::platform {
namespace {

using namespace std::chrono_literals;

TEST(FakeShellLater, RunsAfterItsDelayAndNeverOnceTheShellIsGone) {
    auto ran_soon = std::make_shared<std::atomic<bool>>(false);
    auto ran_late = std::make_shared<std::atomic<bool>>(false);
    {
        FakeShell shell;
        shell.add_window("overlay", true);
        shell.run_on_ui_later(1ms, [&shell, ran_soon] {
            (void)shell.hide("overlay");
            *ran_soon = true;
        });
        shell.run_on_ui_later(1h, [ran_late] { *ran_late = true; });
        for (int i = 0; i < 2000 && !*ran_soon; ++i) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(*ran_soon);
        EXPECT_FALSE(shell.visible("overlay"));
    }  // leaving the scope must not wait for the hour
    EXPECT_FALSE(*ran_late);
}

}  // namespace
}  // namespace pelka::platform
