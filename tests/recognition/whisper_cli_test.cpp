// Running the offline engine's program: the fake whisper-cli checks how it is started.
#include "recognition/whisper_cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "recognition_support.h"

namespace pelka {
namespace {

namespace fs = std::filesystem;

const fs::path kFake = FAKE_WHISPER_CLI;

class WhisperCliTest : public ::testing::Test {
  protected:
    testing::DataFolder data;
    fs::path wav;
    void SetUp() override {
        fs::create_directories(data.data() / "local");
        wav = data.data() / "local" / "rec_42.wav";
        std::ofstream(wav) << "RIFF";
    }
    void TearDown() override {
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
        EXPECT_FALSE(fs::exists(data.data() / "local" / "rec_42.txt")) << c.mode;
        EXPECT_TRUE(fs::exists(wav));
    }
}

TEST_F(WhisperCliTest, ArgumentsInOrder) {
    const fs::path args = data.root() / "args.txt";
    setenv("FAKE_WHISPER_ARGS_FILE", args.c_str(), 1);
    auto r = run_whisper_cli(kFake, "/m/ggml-base.bin", "auto", wav);
    unsetenv("FAKE_WHISPER_ARGS_FILE");
    ASSERT_TRUE(r.ok()) << r.error().text;
    std::ifstream f(args);
    std::vector<std::string> got;
    for (std::string line; std::getline(f, line);) got.push_back(line);
    const std::string base = (data.data() / "local" / "rec_42").string();
    EXPECT_EQ(got, (std::vector<std::string>{"-m", "/m/ggml-base.bin", "-l", "auto", "-nt", "-otxt",
                                             "-f", wav.string(), "-of", base}));
}

TEST_F(WhisperCliTest, ProgramThatCannotStart) {
    auto r = run_whisper_cli(data.root() / "missing" / "whisper-cli", "m", "cs", wav);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "spawn whisper: No such file or directory");
}

}  // namespace
}  // namespace pelka
