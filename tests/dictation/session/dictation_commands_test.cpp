// The four commands of the dictation road in the dispatcher's table: each runs
// as a task, answers its text as a JSON string and its error text unchanged.
#include "shell/dictation_commands.h"

#include <gmock/gmock.h>

#include <deque>

#include "page_call.h"
#include "recognition/wav.h"
#include "session_fixture.h"

namespace pelka::testing {
namespace {

// The dispatcher's job runner only queues work, so an answer still unsettled before the queue is
// drained proves the command left the loop. Draining in order then runs each task to completion.
TEST_F(SessionTest, DictationCommandsRunAsTasksAndAnswerTextsAsStrings) {
    std::deque<std::function<void()>> tasks;
    shell::Dispatcher d(app, shell::ShellServices{},
                        [&](std::function<void()> job) { tasks.push_back(std::move(job)); });
    shell::add_dictation_commands(d);
    auto call = [&](const std::string& name) {
        auto answer = page_call(d, name);
        EXPECT_FALSE(answer->settled) << name << " must not run on the loop";
        while (!tasks.empty()) {
            auto job = std::move(tasks.front());
            tasks.pop_front();
            job();
        }
        return answer;
    };
    for (const char* name : {"mic_check", "test_record", "retry_last_failed", "local_download"})
        EXPECT_TRUE(d.has(name)) << name;

    // With the busy flag already set, test_record fails at once with its message instead of
    // recording.
    state->busy->store(true);
    auto busy = call("test_record");
    EXPECT_TRUE(busy->settled && !busy->ok);
    EXPECT_EQ(busy->text, "Pelka už nahrává.");

    // With no kept takes, the answer is the plain text "none".
    auto none = call("retry_last_failed");
    EXPECT_EQ(none->text, "none");

    std::filesystem::create_directories(failed_dir());
    // A kept WAV and a server reply containing quotes show the recognised text coming back
    // JSON-encoded, with its inner quotes escaped.
    std::ofstream(failed_dir() / "1712000000.wav", std::ios::binary) << encode_wav(tone(0.5));
    server.always("POST", "/api/pelka/transcribe",
                  standin::Reply{200, R"({"text":"ahoj \"světe\""})"});
    auto retried = call("retry_last_failed");
    EXPECT_TRUE(retried->ok);
    EXPECT_EQ(retried->text, R"("ahoj \"světe\"")");
}

}  // namespace
}  // namespace pelka::testing
