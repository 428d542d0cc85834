// The account's commands in the dispatcher's table: every name answers, loop
// commands at once and task commands from their task.
#include <gtest/gtest.h>

#include <deque>

#include "page_call.h"
#include "platform/fake/fake_desktop.h"
#include "shell/account_command_table.h"
#include "shell/dispatcher.h"
#include "test_app.h"

namespace pelka::shell {
namespace {

TEST(AccountCommandTable, EveryCommandIsServedWhereItRuns) {
    // Commands answered on the dispatcher's own loop: each must be settled when the call returns,
    // with nothing queued.
    const std::vector<std::string> loop = {"complete_onboarding",
                                           "close_onboarding",
                                           "open_external",
                                           "get_dictionary",
                                           "save_dictionary",
                                           "get_snippets",
                                           "save_snippets",
                                           "get_history",
                                           "clear_history",
                                           "update_history",
                                           "delete_history",
                                           "learn_correction",
                                           "get_stats",
                                           "list_input_devices",
                                           "active_window_info",
                                           "begin_hotkey_capture",
                                           "cancel_hotkey_capture",
                                           "failed_count",
                                           "local_status",
                                           "auth_status",
                                           "auth_logout"};
    // Commands that do their work in a task: the call returns unsettled and queues exactly one
    // job.
    const std::vector<std::string> task = {"learn_from_clipboard", "auth_request_magic_link",
                                           "auth_google_start", "auth_poll", "fetch_server_stats"};
    pelka::testing::TestApp t;
    platform::FakeOpener opener;
    ShellServices services;
    // Of the services, only the opener is set; the rest keep their defaults.
    services.opener = &opener;
    std::deque<std::function<void()>> tasks;
    // The third argument schedules jobs; collecting them in a deque lets the test run each one by
    // hand and see the answer settle only then.
    Dispatcher d(t.app, services,
                 [&](std::function<void()> job) { tasks.push_back(std::move(job)); });
    add_account_commands(d);

    // Each command gets an empty JSON object as arguments and "menu" as its caller.
    auto call = [&](const std::string& name) { return testing::page_call(d, name, "{}", "menu"); };
    for (auto& name : loop) {
        EXPECT_TRUE(d.has(name)) << name;
        auto a = call(name);
        EXPECT_TRUE(a->settled) << name;
        EXPECT_TRUE(tasks.empty()) << name;
    }
    for (auto& name : task) {
        EXPECT_TRUE(d.has(name)) << name;
        auto a = call(name);
        EXPECT_FALSE(a->settled) << name;
        ASSERT_EQ(tasks.size(), 1u) << name;
        // Running the queued job is what settles the call; popping it keeps the next command's
        // check at exactly one job.
        tasks.front()();
        tasks.pop_front();
        EXPECT_TRUE(a->settled) << name;
    }
    // Names are matched exactly, so the same name in a different case is not found.
    EXPECT_FALSE(d.has("Get_Stats"));
}

}  // namespace
}  // namespace pelka::shell
