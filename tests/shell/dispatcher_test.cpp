#include <gtest/gtest.h>

#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "context/permissions.h"
#include "page_call.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_secret_store.h"
#include "recording_shell.h"
#include "shell/builtins.h"
#include "shell/dispatcher.h"
#include "shell/task_thread.h"

namespace pelka::shell {
namespace {

using Answer = testing::PageAnswer;

class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() {
        app.state = std::make_shared<PelkaState>();
        app.shell = &shell;
        services.opener = &opener;
        services.resource_dir = "/opt/pelka dir/it's";
        services.restart = [this] { ++restarts; };
    }

    Dispatcher make() {
        Dispatcher d(app, services,
                     [this](std::function<void()> job) { tasks.push_back(std::move(job)); });
        add_shell_commands(d);
        return d;
    }

    Answer call(Dispatcher& d, std::string command, std::string args = "{}",
                std::string window = "settings") {
        last = testing::page_call(d, std::move(command), std::move(args), std::move(window));
        return *last;
    }

    testing::RecordingShell shell;
    platform::FakeOpener opener;
    AppHandle app;
    ShellServices services;
    std::deque<std::function<void()>> tasks;
    std::shared_ptr<Answer> last;
    int restarts = 0;
};

TEST_F(DispatcherTest, ErrorTextsOfTheBridge) {
    auto d = make();
    struct Case {
        std::string command, args, error;
    };
    const Case cases[] = {
        {"nope", "{}", "Command nope not found"},
        // Names are never normalised.
        {"Open_settings", "{}", "Command Open_settings not found"},
        {"open_settings ", "{}", "Command open_settings  not found"},
        {"open_legal", "{}",
         "invalid args `doc` for command `open_legal`: command open_legal missing required key "
         "doc"},
        {"open_legal", R"({"doc":"EULA"})", "neznámý dokument"},
        {"open_legal", R"({"doc":"../../etc/passwd"})", "neznámý dokument"},
        {"plugin:window|set_size", "{}", permission_denied("plugin:window|set_size")},
        {"plugin:autostart|enable", "{}", permission_denied("plugin:autostart|enable")},
        {"plugin:event|listen", R"({"event":"bad name"})",
         "only alphanumeric, '-', '/', ':', '_' permitted for event names: bad name"},
        // Granted, but no page uses it, so it is not served.
        {"plugin:menu|new", "{}", "Command plugin:menu|new not found"},
    };
    for (const auto& c : cases) {
        auto a = call(d, c.command, c.args);
        EXPECT_TRUE(a.settled) << c.command;
        EXPECT_FALSE(a.ok) << c.command;
        EXPECT_EQ(a.text, c.error) << c.command;
    }
    EXPECT_TRUE(shell.ops.empty());
    EXPECT_TRUE(opener.opened().empty());
}

TEST_F(DispatcherTest, ArgumentOfTheWrongTypeNamesTheKey) {
    auto d = make();
    auto a = call(d, "open_legal", R"({"doc":42})");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text.rfind("invalid args `doc` for command `open_legal`: invalid type: ", 0), 0u)
        << a.text;
}

TEST_F(DispatcherTest, OpenLegalUsesTheFixedTableAndIgnoresExtraMembers) {
    auto d = make();
    auto a = call(d, "open_legal", R"({"doc":"privacy","extra":[1,2]})");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.text, "null");
    EXPECT_EQ(opener.opened(),
              std::vector<std::string>{"/opt/pelka dir/it's/legal/PRIVACY-POLICY.txt"});
    EXPECT_STREQ(legal_document("eula"), "legal/LICENSE.txt");
    EXPECT_STREQ(legal_document("copyright"), "legal/COPYRIGHT.txt");
}

TEST_F(DispatcherTest, OpenLegalWithoutAResourceFolderFails) {
    services.resource_dir.clear();
    auto d = make();
    auto a = call(d, "open_legal", R"({"doc":"eula"})");
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(opener.opened().empty());
}

TEST_F(DispatcherTest, OpenAndCloseSettings) {
    auto d = make();
    EXPECT_EQ(call(d, "open_settings").text, "null");
    EXPECT_EQ(shell.ops,
              (std::vector<std::string>{"unminimize settings", "show settings", "focus settings"}));
    EXPECT_TRUE(shell.visible("settings"));
    EXPECT_EQ(call(d, "open_menu").text, "null");
    EXPECT_TRUE(shell.visible("menu"));
    EXPECT_TRUE(shell.visible("settings"));
    EXPECT_EQ(call(d, "close_settings").text, "null");
    EXPECT_FALSE(shell.visible("settings"));
    // Already hidden, or no window at all: still null.
    EXPECT_EQ(call(d, "close_settings").text, "null");
    testing::RecordingShell bare(std::vector<std::string>{});
    app.shell = &bare;
    auto d2 = make();
    EXPECT_EQ(call(d2, "open_settings").text, "null");
    EXPECT_EQ(call(d2, "open_menu").text, "null");
    EXPECT_EQ(call(d2, "close_settings").text, "null");
    EXPECT_TRUE(bare.ops.empty());
}

TEST_F(DispatcherTest, AllowedBuiltins) {
    auto d = make();
    EXPECT_EQ(call(d, "plugin:app|version").text, "\"0.6.6\"");
    EXPECT_EQ(call(d, "plugin:app|name").text, "\"Pelka\"");
    auto first = call(d, "plugin:event|listen", R"({"event":"pelka://state"})");
    auto second = call(d, "plugin:event|listen", R"({"event":"pelka://state"})");
    EXPECT_TRUE(first.ok);
    EXPECT_NE(first.text, second.text);
    EXPECT_EQ(call(d, "plugin:event|unlisten", R"({"event":"pelka://state","eventId":1})").text,
              "null");
    // Window commands act on the calling window unless another is named.
    EXPECT_EQ(call(d, "plugin:window|show", "{}", "menu").text, "null");
    EXPECT_EQ(call(d, "plugin:window|hide", "{}", "menu").text, "null");
    EXPECT_EQ(call(d, "plugin:window|set_focus", R"({"label":"settings"})", "menu").text, "null");
    EXPECT_EQ(shell.ops, (std::vector<std::string>{"show menu", "hide menu", "focus settings"}));
    EXPECT_FALSE(call(d, "plugin:window|hide", R"({"label":"nope"})").ok);
    EXPECT_EQ(call(d, "plugin:process|restart").text, "null");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(call(d, "plugin:event|emit", R"({"event":"pelka://x","payload":{"a":1}})").text,
              "null");
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0], (std::pair<std::string, std::string>{"pelka://x", R"({"a":1})"}));
}

TEST_F(DispatcherTest, TaskCommandsRunOnTheWorkersAndAnswerLater) {
    auto d = make();
    int runs = 0;
    d.add("slow", {Runs::Task, [&runs](const Call& c, const json::Value&) -> Result<std::string> {
                       ++runs;
                       return std::string("\"") + std::string(c.window) + "\"";
                   }});
    d.add("fails", {Runs::Task, [](const Call&, const json::Value&) -> Result<std::string> {
                        return Error("Nepodařilo se spustit mikrofon.");
                    }});
    auto a1 = call(d, "slow");
    auto p1 = last;
    auto a2 = call(d, "slow", "{}", "menu");
    auto p2 = last;
    call(d, "fails");
    auto p3 = last;
    EXPECT_FALSE(p1->settled);
    EXPECT_EQ(tasks.size(), 3u);
    while (!tasks.empty()) {
        tasks.front()();
        tasks.pop_front();
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(p1->text, "\"settings\"");
    EXPECT_EQ(p2->text, "\"menu\"");
    EXPECT_FALSE(p3->ok);
    EXPECT_EQ(p3->text, "Nepodařilo se spustit mikrofon.");
}

// A poll that a hung server would pile up: while one call runs, the next ones
// start nothing and all get its answer; once it has answered, a call runs again.
TEST_F(DispatcherTest, ASingleFlightTaskRunsOnceForTheCallsThatCameMeanwhile) {
    auto d = make();
    int runs = 0;
    Command poll{Runs::Task, [&runs](const Call&, const json::Value&) -> Result<std::string> {
                     return std::to_string(++runs);
                 }};
    poll.single_flight = true;
    d.add("poll", poll);
    d.add("other", {Runs::Task, [](const Call&, const json::Value&) -> Result<std::string> {
                        return std::string("\"other\"");
                    }});
    std::vector<std::shared_ptr<Answer>> first;
    for (const char* window : {"menu", "settings", "menu"}) {
        call(d, "poll", "{}", window);
        first.push_back(last);
    }
    call(d, "other");
    auto other = last;
    ASSERT_EQ(tasks.size(), 2u);  // one poll and the unrelated task
    for (auto& a : first) EXPECT_FALSE(a->settled);
    tasks.front()();
    tasks.pop_front();
    for (auto& a : first) EXPECT_EQ(a->text, "1");
    EXPECT_FALSE(other->settled);
    call(d, "poll");
    auto again = last;
    ASSERT_EQ(tasks.size(), 2u);
    while (!tasks.empty()) {
        tasks.front()();
        tasks.pop_front();
    }
    EXPECT_EQ(again->text, "2");
    EXPECT_EQ(other->text, "\"other\"");
    EXPECT_EQ(runs, 2);
}

TEST_F(DispatcherTest, SettingsCommandsThroughTheTable) {
    char tmpl[] = "/tmp/pelka-dispatch.XXXXXX";
    std::filesystem::path dir = mkdtemp(tmpl);
    app.state->config_path = dir / "config.json";
    platform::FakeSecretStore secrets;
    app.secrets = &secrets;
    {
        auto& c = app.state->config->value;
        c.auth_token = "secret-token";
        c.auth_email = "a@b.cz";
    }
    auto d = make();
    auto got = call(d, "get_config");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.text.rfind(R"({"hotkey":"F8","language":"cs",)", 0), 0u) << got.text;
    EXPECT_NE(got.text.find(R"("auth_token":"","auth_email":"a@b.cz")"), std::string::npos);
    EXPECT_EQ(got.text.find("secret-token"), std::string::npos);

    // Written back as read, the sign-in stays.
    auto saved = call(d, "save_config", R"({"cfg":)" + got.text + "}");
    EXPECT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved.text, "null");
    EXPECT_EQ(app.state->config->value.auth_token, "secret-token");

    struct Case {
        std::string command, args, error_prefix;
    };
    const Case cases[] = {
        {"save_config", "{}",
         "invalid args `cfg` for command `save_config`: command save_config missing required key "
         "cfg"},
        {"save_config", R"({"cfg":{"language":"cs"}})",
         "invalid args `cfg` for command `save_config`: missing field `hotkey`"},
        {"set_overlay_style", R"({"scale":"2","opacity":0.9})",
         "invalid args `scale` for command `set_overlay_style`: "},
        {"set_overlay_style", R"({"scale":2})",
         "invalid args `opacity` for command `set_overlay_style`: command set_overlay_style "
         "missing required key opacity"},
    };
    for (const auto& c : cases) {
        auto a = call(d, c.command, c.args);
        EXPECT_FALSE(a.ok) << c.args;
        EXPECT_EQ(a.text.rfind(c.error_prefix, 0), 0u) << a.text;
    }
    EXPECT_EQ(app.state->config->value.overlay_scale, 1.0);
    auto styled = call(d, "set_overlay_style", R"({"scale":2,"opacity":0.9})");
    EXPECT_EQ(styled.text, "null");
    std::filesystem::remove_all(dir);
}

// Tasks that each wait for all the others (as calls waiting on a server that
// never answers hold their thread): with a fixed set of workers the later ones
// would never start.
TEST(TaskThread, EveryTaskRunsWhateverTheOthersWaitFor) {
    constexpr int kTasks = 16;
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        int started = 0;
        int finished = 0;
    };
    auto s = std::make_shared<Shared>();  // outlives the test if a task never ends
    for (int i = 0; i < kTasks; ++i) {
        run_on_own_thread([s] {
            std::unique_lock lk(s->m);
            ++s->started;
            s->cv.notify_all();
            s->cv.wait(lk, [&] { return s->started == kTasks; });
            ++s->finished;
            s->cv.notify_all();
        });
    }
    std::unique_lock lk(s->m);
    EXPECT_TRUE(s->cv.wait_for(lk, std::chrono::seconds(30), [&] { return s->finished == kTasks; }))
        << s->started << " of " << kTasks << " started";
}

TEST(Reply, OnlyTheFirstAnswerCounts) {
    int calls = 0;
    platform::Reply r([&calls](bool, std::string) { ++calls; });
    auto copy = r;
    r.resolve("1");
    copy.reject("late");
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace pelka::shell
