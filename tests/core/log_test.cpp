#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "temp_dir.h"

using pelka::testing::read_file;
using pelka::testing::ScopedEnv;
using pelka::testing::TempDir;
using pelka::testing::write_file;

TEST(AppendLog, CreatesTheFolderAndWritesOneLine) {
    TempDir tmp;
    ScopedEnv a("APPDATA", tmp.path().c_str());
    pelka::append_log("audio: hello\nsecond line");
    std::string text = read_file(tmp / "Pelka/pelka-log.txt");
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d+\] audio: hello\nsecond line\n)")))
        << text;
}

TEST(AppendLog, RotatesOnlyAboveOneMillionBytes) {
    struct Case {
        size_t size;
        bool rotated;
    };
    for (auto c : {Case{1'000'000, false}, Case{1'000'001, true}}) {
        TempDir tmp;
        ScopedEnv a("APPDATA", tmp.path().c_str());
        write_file(tmp / "Pelka/pelka-log.txt", std::string(c.size, 'x'));
        write_file(tmp / "Pelka/pelka-log.1.txt", "old");
        pelka::append_log("next");
        auto current = read_file(tmp / "Pelka/pelka-log.txt");
        auto previous = read_file(tmp / "Pelka/pelka-log.1.txt");
        if (c.rotated) {
            EXPECT_EQ(previous.size(), c.size);
            EXPECT_TRUE(current.starts_with("[")) << current;
            EXPECT_TRUE(current.ends_with("] next\n"));
        } else {
            EXPECT_EQ(previous, "old");
            EXPECT_TRUE(current.starts_with(std::string(c.size, 'x')));
            EXPECT_TRUE(current.ends_with("] next\n"));
        }
    }
}

TEST(AppendLog, ConcurrentCallersNeverSplitALine) {
    TempDir tmp;
    ScopedEnv a("APPDATA", tmp.path().c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                pelka::append_log("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& t : threads) t.join();
    std::string text = read_file(tmp / "Pelka/pelka-log.txt");
    std::regex line(R"(\[\d+\] thread \d line \d+)");
    size_t count = 0, start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1, ++count)
        EXPECT_TRUE(std::regex_match(text.substr(start, nl - start), line));
    EXPECT_EQ(count, 200u);
}

TEST(AppendLog, AnUnwritableFolderLosesTheLineQuietly) {
    TempDir tmp;
    write_file(tmp / "file", "not a folder");
    ScopedEnv a("APPDATA", (tmp / "file").c_str());
    pelka::append_log("lost");  // must neither throw nor crash
    SUCCEED();
}
