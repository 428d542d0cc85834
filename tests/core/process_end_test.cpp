// The program's end: it waits for the data-file writes that have started and
// for nothing else, lets no write start after it, and stops the transfers in
// flight at once. The end cannot be undone, so each case ends a child process of
// its own (a death test, forked: it shares the test's folders) and the test
// looks at what that child left behind.
#include "core/process_end.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/file_store.h"
#include "core/http.h"
#include "silent_server.h"
#include "temp_dir.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;

TEST(ProcessEnd, AWriteUnderWayIsFinishedAndTheCodeKept) {
    TempDir dir;
    const auto path = dir / "config.json";
    const std::string text(200000, 'x');
    EXPECT_EXIT(
        {
            std::promise<void> started;
            std::thread([&] {
                (void)write_settings_file_with(path, [&]() -> Result<std::string> {
                    started.set_value();
                    // Still writing when the end comes.
                    std::this_thread::sleep_for(300ms);
                    return text;
                });
            }).detach();
            started.get_future().wait();
            end_process(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(read_file(path), text);
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(path)));
}

TEST(ProcessEnd, NoWriteStartsAfterTheEnd) {
    TempDir dir;
    const auto known = dir / "history.json";
    const auto fresh = dir / "snippets.json";
    write_list_file(known, "[]");
    EXPECT_EXIT(
        {
            stop_for_end();
            std::promise<void> trying;
            std::thread([&] {
                trying.set_value();
                write_list_file(known, "[\"late\"]");
            }).detach();
            std::thread([&] { (void)write_settings_file(fresh, "{}"); }).detach();
            trying.get_future().wait();
            // Time enough for a write that nothing holds back.
            std::this_thread::sleep_for(300ms);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(known), "[]");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(known)));
}

// A request to a server that never answers, with a time-out far beyond the
// test's own: only the abort can end it.
TEST(ProcessEnd, ATransferInFlightStopsAtOnceAndNoneStartsAfter) {
    EXPECT_EXIT(
        {
            standin::SilentServer server;
            if (!server.ok()) ::_exit(9);
            HttpClient client;
            client.timeout = std::chrono::minutes(30);
            HttpRequest req;
            req.url = server.base_url() + "/api/pelka/stats";
            std::promise<Result<HttpResponse>> answer;
            std::thread([&] { answer.set_value(client.send(req)); }).detach();
            if (!server.wait_for_connections(1, 60s)) ::_exit(10);
            stop_for_end();
            auto r = answer.get_future().get();
            if (r.ok() || r.error().text.find("the program is ending") == std::string::npos)
                ::_exit(11);
            auto later = client.send(req);
            if (later.ok() || later.error().text.find("the program is ending") == std::string::npos)
                ::_exit(12);
            if (server.connections() != 1) ::_exit(13);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelka
