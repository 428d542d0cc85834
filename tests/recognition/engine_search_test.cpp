// Finding the offline engine's program: the engine folder's, else the system's
// whisper-cli on PATH or in the install folders, never through a PATH entry the
// working directory or the data folder could steer.
#include "recognition/engine_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "recognition/offline_engine.h"
#include "recognition_support.h"

namespace pelka {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

class EngineSearchTest : public ::testing::Test {
  protected:
    testing::DataFolder data;
    RecognitionSettings s = default_recognition_settings();

    void SetUp() override {
        s.endpoints.archive_url.clear();
        s.endpoints.engine_install_dirs.clear();
    }
    // A file named whisper-cli in `dir` (under the test's root unless absolute).
    fs::path program_in(const fs::path& dir, bool runnable = true) {
        const fs::path folder = dir.is_absolute() ? dir : data.root() / dir;
        fs::create_directories(folder);
        const fs::path p = folder / "whisper-cli";
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), runnable ? 0755 : 0644);
        return p;
    }
    std::string path_of(std::initializer_list<std::string> entries) {
        std::string out;
        for (const auto& e : entries) out += (out.empty() ? "" : ":") + e;
        return out;
    }
};

TEST_F(EngineSearchTest, FirstRunnableProgramOfPathThenTheInstallFolders) {
    const fs::path plain = program_in("plain", false);  // not executable: skipped
    const fs::path first = program_in("first");
    const fs::path second = program_in("second");
    const fs::path installed = program_in("installed");
    fs::create_directories(data.root() / "folder-named" / "whisper-cli");  // not a file
    s.endpoints.engine_install_dirs = {installed.parent_path().string()};

    {
        ScopedEnv path(
            "PATH", path_of({(data.root() / "folder-named").string(), plain.parent_path().string(),
                             first.parent_path().string(), second.parent_path().string()}));
        EXPECT_EQ(find_system_whisper_cli(s), first);
    }
    {
        ScopedEnv path("PATH", path_of({"/nonexistent", plain.parent_path().string()}));
        EXPECT_EQ(find_system_whisper_cli(s), installed);
        s.endpoints.engine_install_dirs.clear();
        EXPECT_EQ(find_system_whisper_cli(s), std::nullopt);
    }
}

TEST_F(EngineSearchTest, RelativeEntriesAndTheDataFolderAreNeverSearched) {
    // Programs the working directory or the data folder would offer.
    const fs::path cwd = data.root() / "cwd";
    program_in(cwd);
    program_in(cwd / "bin");
    const fs::path in_data = program_in(data.data() / "local");
    program_in(data.data() / "tools");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(cwd);
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{old_cwd};

    for (const std::string& p :
         {std::string(""), std::string(":"), std::string("."), std::string("bin"),
          std::string("./bin:") + data.data().string() + "/tools", (data.data() / "local").string(),
          (data.root() / "." / "Pelka" / "tools").string(),
          (data.data() / "local" / ".." / "tools").string()}) {
        ScopedEnv path("PATH", p);
        EXPECT_EQ(find_system_whisper_cli(s), std::nullopt) << "PATH=" << p;
    }
    // The engine folder's own program is the download's, found as such.
    ScopedEnv path("PATH", "");
    auto engine = find_offline_engine(s);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->exe, in_data);
    EXPECT_FALSE(engine->system);
}

TEST_F(EngineSearchTest, HomeInstallFolderAndWhichEngineRuns) {
    const fs::path home = data.root() / "home";
    const fs::path user = program_in(home / ".local" / "bin");
    ScopedEnv home_env("HOME", home.string());
    ScopedEnv path("PATH", "/nonexistent");
    s.endpoints.engine_install_dirs = {"~/.local/bin"};

    auto engine = find_offline_engine(s);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->exe, user);
    EXPECT_TRUE(engine->system);

    // A build that downloads its own engine never runs the system's.
    s.endpoints.archive_url = "https://example.org/whisper.zip";
    EXPECT_EQ(find_offline_engine(s), std::nullopt);
    // The downloaded one wins over the system's.
    s.endpoints.archive_url.clear();
    const fs::path own = program_in(local_engine_dir());
    engine = find_offline_engine(s);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->exe, own);
    EXPECT_FALSE(engine->system);

    // Nothing anywhere and nothing to download.
    fs::remove(own);
    s.endpoints.engine_install_dirs.clear();
    EXPECT_EQ(find_offline_engine(s), std::nullopt);
}

}  // namespace
}  // namespace pelka
