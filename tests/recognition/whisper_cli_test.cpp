// Running the offline engine's program: the fake whisper-cli checks how it is started.
#include "recognition/whisper_cli.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "recognition_support.h"

namespace pelka {
namespace {

namespace fs = std::filesystem;

// Path of the fake program, set at build time through the FAKE_WHISPER_CLI macro.
const fs::path kFake = FAKE_WHISPER_CLI;

class WhisperCliTest : public ::testing::Test {
  protected:
    testing::DataFolder data;
    fs::path wav;
    void SetUp() override {
        // The wav sits in a "local" folder so the tests can check that rec_42.txt, the output
        // beside it, does not remain.
        fs::create_directories(data.data() / "local");
        wav = data.data() / "local" / "rec_42.wav";
        // Four bytes are enough here: the tests only need the file to exist and check that it is
        // kept.
        std::ofstream(wav) << "RIFF";
    }
    void TearDown() override {
        // Environment variables outlive a test; clearing them keeps one test's mode from reaching
        // the next.
        unsetenv("FAKE_WHISPER_MODE");
        unsetenv("FAKE_WHISPER_TEXT");
    }
};

TEST_F(WhisperCliTest, ModesOfTheEngine) {
    struct Case {
        const char* mode;
        bool ok;
        const char* text;
    };
    // The fake acts on FAKE_WHISPER_MODE: "notxt" and "badutf8" still succeed with empty text,
    // "noisy" gives the same text as "ok", and "fail" reports the exit code and the program's
    // error line.
    const Case cases[] = {
        {"ok", true, "ahoj světe"},
        {"notxt", true, ""},
        {"badutf8", true, ""},
        {"noisy", true, "ahoj světe"},
        {"fail", false, "whisper exit code 3: error: failed to open model"},
    };
    for (const auto& c : cases) {
        setenv("FAKE_WHISPER_MODE", c.mode, 1);
        auto r = run_whisper_cli(kFake, "/models/ggml-base.bin", "cs", wav);
        ASSERT_EQ(r.ok(), c.ok) << c.mode << ": " << (r.ok() ? *r : r.error().text);
        EXPECT_EQ(r.ok() ? *r : r.error().text, c.text) << c.mode;
        // Whatever the mode, the text file is gone after the call, while the wav itself stays in
        // place.
        EXPECT_FALSE(fs::exists(data.data() / "local" / "rec_42.txt")) << c.mode;
        EXPECT_TRUE(fs::exists(wav));
    }
}

TEST_F(WhisperCliTest, ArgumentsInOrder) {
    const fs::path args = data.root() / "args.txt";
    setenv("FAKE_WHISPER_ARGS_FILE", args.c_str(), 1);
    // The fake writes each argument it gets on its own line into FAKE_WHISPER_ARGS_FILE.
    auto r = run_whisper_cli(kFake, "/m/ggml-base.bin", "auto", wav);
    unsetenv("FAKE_WHISPER_ARGS_FILE");
    ASSERT_TRUE(r.ok()) << r.error().text;
    std::ifstream f(args);
    std::vector<std::string> got;
    for (std::string line; std::getline(f, line);) got.push_back(line);
    // -of takes the wav's path without its extension, so the engine's text lands beside the wav as
    // rec_42.txt.
    const std::string base = (data.data() / "local" / "rec_42").string();
    EXPECT_EQ(got, (std::vector<std::string>{"-m", "/m/ggml-base.bin", "-l", "auto", "-nt", "-otxt",
                                             "-f", wav.string(), "-of", base}));
}

TEST_F(WhisperCliTest, SystemProgramKeepsTheEnvironmentAsItIs) {
    // The fake refuses to run when LD_LIBRARY_PATH does not match how it was meant
    // to be started: beside its libraries, or as a system program.
    setenv("FAKE_WHISPER_SYSTEM", "1", 1);
    // The last argument chooses how the program is started: false as a system program, true as a
    // downloaded one; with FAKE_WHISPER_SYSTEM set only the first is accepted, and the other exits
    // with 64.
    auto as_system = run_whisper_cli(kFake, "/m/ggml-base.bin", "cs", wav, false);
    auto as_download = run_whisper_cli(kFake, "/m/ggml-base.bin", "cs", wav, true);
    unsetenv("FAKE_WHISPER_SYSTEM");
    ASSERT_TRUE(as_system.ok()) << as_system.error().text;
    EXPECT_EQ(*as_system, "ahoj světe");
    ASSERT_FALSE(as_download.ok());
    EXPECT_EQ(as_download.error().text.rfind("whisper exit code 64: ", 0), 0u)
        << as_download.error().text;
}

// The number of a /proc status line such as "SigBlk:\t0000000000004002".
uint64_t status_mask(pid_t pid, const std::string& field) {
    // Returns all bits set when the file or field is missing, so a mask check against it fails
    // instead of passing.
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return ~0ull;
}

TEST_F(WhisperCliTest, EngineStartedFromAThreadThatHoldsSignalsBackEndsOnSigterm) {
    // The program's threads may hold SIGINT and SIGTERM back, and SIGINT may be
    // ignored when it was started in the background: the engine gets neither.
    const fs::path pid_file = data.root() / "engine.pid";
    // The test relies on the engine still running in this mode when SIGTERM is sent; the pid file
    // tells the test which process to check and signal.
    setenv("FAKE_WHISPER_MODE", "linger", 1);
    setenv("FAKE_WHISPER_PID_FILE", pid_file.c_str(), 1);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    // A signal ignored in the parent stays ignored across exec; the old action is kept so it can
    // be restored after the run.
    sigaction(SIGINT, &ignore, &old);
    Result<std::string> result = Error("not run");
    std::thread runner([&] {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        // The blocked mask belongs to this thread and is inherited by a child started from it, so
        // run_whisper_cli has to clear it for the engine.
        pthread_sigmask(SIG_BLOCK, &held, nullptr);
        result = run_whisper_cli(kFake, "/models/ggml-base.bin", "cs", wav);
    });
    pid_t pid = 0;
    // Polls for up to 2000 × 10 ms, about 20 s, until the fake has written a non-zero pid.
    for (int i = 0; i < 2000 && pid == 0; ++i) {
        std::ifstream f(pid_file);
        if (!(f >> pid)) pid = 0;
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(pid, 0);
    // In the /proc masks, bit n-1 stands for signal n.
    const uint64_t stop_bits = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    EXPECT_EQ(status_mask(pid, "SigBlk") & stop_bits, 0u);
    EXPECT_EQ(status_mask(pid, "SigIgn") & stop_bits, 0u);
    ::kill(pid, SIGTERM);
    runner.join();
    // Restored only after join, so the engine is started while SIGINT is still ignored.
    sigaction(SIGINT, &old, nullptr);
    unsetenv("FAKE_WHISPER_PID_FILE");
    ASSERT_FALSE(result.ok()) << "the engine ran to its end";
    // A run ended by a signal is reported with exit code -1.
    EXPECT_EQ(result.error().text.rfind("whisper exit code -1", 0), 0u) << result.error().text;
}

TEST_F(WhisperCliTest, ProgramThatCannotStart) {
    // Spawning fails before any program runs, and the error carries the system's message for the
    // missing file.
    auto r = run_whisper_cli(data.root() / "missing" / "whisper-cli", "m", "cs", wav);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "spawn whisper: No such file or directory");
}

}  // namespace
}  // namespace pelka
