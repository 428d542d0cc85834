// Writing through the temporary file, the fallbacks, and the per-file writer lock.
#include "core/file_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test_env.h"

namespace pelka {
namespace {

using testing_env::fresh_dir;
using testing_env::read_file;
using testing_env::write_file;

struct RenameGuard {
    explicit RenameGuard(RenameFn fn) { set_rename_for_testing(std::move(fn)); }
    ~RenameGuard() { set_rename_for_testing(nullptr); }
};

TEST(FileStore, TemporaryName) {
    EXPECT_EQ(temp_path_for("/d/config.json"), "/d/config.json.tmp");
    EXPECT_EQ(temp_path_for("/d/history.json"), "/d/history.json.tmp");
    EXPECT_EQ(temp_path_for("/d/noext"), "/d/noext.json.tmp");
}

TEST(FileStore, ListWriterCreatesFoldersAndReplacesTheFile) {
    auto path = fresh_dir() / "x" / "y" / "dictionary.json";
    write_list_file(path, "[1]");
    write_list_file(path, "[]");
    EXPECT_EQ(read_file(path), "[]");
    EXPECT_FALSE(std::filesystem::exists(temp_path_for(path)));
}

TEST(FileStore, ListWriterFallbacks) {
    // The temporary file cannot be written: the file is written directly and
    // what stands at the temporary name is left alone.
    auto dir = fresh_dir();
    std::filesystem::create_directories(dir / "snippets.json.tmp");
    write_list_file(dir / "snippets.json", "[\"a\"]");
    EXPECT_EQ(read_file(dir / "snippets.json"), "[\"a\"]");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "snippets.json.tmp"));

    // The move fails: the file is written directly and the temporary removed.
    {
        RenameGuard g([](const char*, const char*) {
            errno = EACCES;
            return -1;
        });
        write_list_file(dir / "history.json", "[\"b\"]");
    }
    EXPECT_EQ(read_file(dir / "history.json"), "[\"b\"]");
    EXPECT_FALSE(std::filesystem::exists(dir / "history.json.tmp"));

    // The folder cannot be created: nothing is written, nothing is reported.
    write_file(dir / "blocker", "x");
    write_list_file(dir / "blocker" / "history.json", "[]");
    EXPECT_EQ(read_file(dir / "blocker"), "x");
}

TEST(FileStore, OneLockPerFileWhateverTheSpelling) {
    auto dir = fresh_dir();
    EXPECT_EQ(&file_writer_lock(dir / "config.json"), &file_writer_lock(dir / "." / "config.json"));
    EXPECT_EQ(&file_writer_lock(dir / "config.json"),
              &file_writer_lock(dir / "sub" / ".." / "config.json"));
    EXPECT_NE(&file_writer_lock(dir / "config.json"), &file_writer_lock(dir / "history.json"));
}

// Writers of one file from many threads: each temporary write and move runs
// alone, and the file always ends as one whole text.
TEST(FileStore, WritesOfOneFileNeverInterleave) {
    auto path = fresh_dir() / "config.json";
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    RenameGuard g([&](const char* from, const char* to) {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        int rc = ::rename(from, to);
        --inside;
        return rc;
    });
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) texts.push_back(std::string(1000 + i * 3000, 'a' + i));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                if (t % 2) {
                    write_list_file(path, texts[t]);
                } else {
                    ASSERT_TRUE(write_settings_file(path, texts[t]).ok());
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(most.load(), 1);
    std::string final_text = read_file(path);
    EXPECT_NE(std::find(texts.begin(), texts.end(), final_text), texts.end());
}

TEST(FileStore, ReadFileText) {
    auto dir = fresh_dir();
    write_file(dir / "f", std::string("a\0b", 3));
    auto r = read_file_text(dir / "f");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, std::string("a\0b", 3));
    auto missing = read_file_text(dir / "none");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pelka
