/*
 * Tests the Linux desktop services: the single-instance lock, the icon writer and the autostart
 * entry. A first UnixSingleInstance::acquire takes the primary role in a private folder. Later
 * acquires on the same folders become secondary and hand their arguments to the primary's
 * callback. Folders are picked by instance_folders from environment values. acquire falls back to
 * the second folder, or fails, when the first can be reached or swapped by others. verified_dir
 * names the folder that was accepted, and the icon writer is used only there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "platform/linux/gtk_shell.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/linux/xdg_autostart.h"

namespace pelka::platform::gtk {
namespace {

// mkdtemp makes a new, uniquely named folder from the XXXXXX template. The destructor removes it
// with everything inside.
struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/pelka-shell-test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// One folder and no fallback.
InstanceFolders only(const std::filesystem::path& dir) {
    // An empty fallback path means that acquire has no second folder to try.
    return InstanceFolders{dir, {}};
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsOver) {
    TempDir tmp;
    auto dir = tmp.path / "run";
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> received;
    UnixSingleInstance first(only(dir));
    // The callback receives the arguments of later starts. A mutex and a condition variable guard
    // the list because the hand-over may arrive on another thread.
    auto r1 = first.acquire({"pelka"}, [&](std::vector<std::string> args) {
        std::lock_guard lk(m);
        received.push_back(std::move(args));
        cv.notify_all();
    });
    ASSERT_TRUE(r1) << r1.error().text;
    EXPECT_EQ(*r1, InstanceRole::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The folder is 0700 and the socket 0600, so only the owning user can reach them.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "pelka.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UnixSingleInstance second(only(dir));
    // The arguments hold quotes and an apostrophe, and the primary must receive them byte for
    // byte.
    auto r2 = second.acquire({"pelka", "--x", "it's a \"test\""}, {});
    ASSERT_TRUE(r2) << r2.error().text;
    EXPECT_EQ(*r2, InstanceRole::Secondary);
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0], (std::vector<std::string>{"pelka", "--x", "it's a \"test\""}));
    lk.unlock();

    // Once the first copy gives up, the next start becomes the primary.
    first.release();
    // After release, a new acquire on the same folder gets the primary role again.
    UnixSingleInstance third(only(dir));
    auto r3 = third.acquire({"pelka"}, [](std::vector<std::string>) {});
    ASSERT_TRUE(r3);
    EXPECT_EQ(*r3, InstanceRole::Primary);
}

TEST(SingleInstance, RefusesAFolderOthersCanReach) {
    TempDir tmp;
    auto dir = tmp.path / "open";
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0777);
    UnixSingleInstance inst(only(dir));
    // A folder with mode 0777 is refused, and verified_dir stays empty.
    EXPECT_FALSE(inst.acquire({"pelka"}, {}));
    EXPECT_TRUE(inst.verified_dir().empty());
}

TEST(SingleInstance, FoldersFromTheEnvironment) {
    struct Case {
        const char *runtime, *tmp, *cache, *home, *passwd;
        const char *preferred, *fallback;
    };
    // With uid 7: the runtime folder gives "<runtime>/pelka". With no usable runtime folder, tmp
    // (or /tmp) gives "<tmp>/pelka-7". The fallback is "<cache>/pelka/instance", or "<home or
    // passwd home>/.cache/pelka/instance". With nothing set, there is no fallback.
    const Case cases[] = {
        {"/run/user/7", "/t", "/c", "/h", "/p", "/run/user/7/pelka", "/c/pelka/instance"},
        {"", "", "", "/h", "/p", "/tmp/pelka-7", "/h/.cache/pelka/instance"},
        {"", "/t", "", "", "/p", "/t/pelka-7", "/p/.cache/pelka/instance"},
        // Relative values count as unset.
        {"run", "tmp", "cache", "/h", "/p", "/tmp/pelka-7", "/h/.cache/pelka/instance"},
        {"", "", "", "", "", "/tmp/pelka-7", ""},
    };
    for (const auto& c : cases) {
        auto f = instance_folders(c.runtime, c.tmp, c.cache, c.home, c.passwd, 7);
        EXPECT_EQ(f.preferred, c.preferred) << c.runtime << " " << c.tmp;
        EXPECT_EQ(f.fallback, c.fallback) << c.cache << " " << c.home << " " << c.passwd;
    }
}

// Another user was in the shared folder first: the instance moves to the user's
// cache folder, and a second start still finds the first there.
TEST(SingleInstance, ASquattedFolderIsPassedOverAndOneInstanceStays) {
    // Three ways the preferred folder may already be taken: a link to a private folder, a folder
    // with mode 0777, and a folder owned by uid 65534. The last needs root for chown.
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&,
                                                                const std::filesystem::path&)>>>
        squats = {
            {"a link to a folder of ours",
             [](const auto& at, const auto& elsewhere) {
                 std::filesystem::create_directory(elsewhere);
                 ::chmod(elsewhere.c_str(), 0700);
                 std::filesystem::create_directory_symlink(elsewhere, at);
             }},
            {"a folder anyone can write",
             [](const auto& at, const auto&) {
                 std::filesystem::create_directory(at);
                 ::chmod(at.c_str(), 0777);
             }},
            {"another user's folder",
             [](const auto& at, const auto&) {
                 std::filesystem::create_directory(at);
                 ::chmod(at.c_str(), 0700);
                 ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0) << "needs root";
             }},
        };
    for (const auto& [name, squat] : squats) {
        SCOPED_TRACE(name);
        TempDir tmp;
        InstanceFolders folders{tmp.path / "pelka-0",
                                tmp.path / "home" / ".cache" / "pelka" / "instance"};
        squat(folders.preferred, tmp.path / "elsewhere");
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> received;
        UnixSingleInstance first(folders);
        auto r1 = first.acquire({"pelka"}, [&](std::vector<std::string> args) {
            std::lock_guard lk(m);
            received = std::move(args);
            cv.notify_all();
        });
        ASSERT_TRUE(r1) << r1.error().text;
        EXPECT_EQ(*r1, InstanceRole::Primary);
        // The first start moves to the fallback, notes why the preferred folder was passed over,
        // and makes the fallback 0700. lstat checks the folder itself, not a link target.
        EXPECT_EQ(first.verified_dir(), folders.fallback);
        EXPECT_NE(first.passed_over().find("unsafe instance folder"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(folders.fallback.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        // The second start also looks in the fallback and finds the primary there, so only one
        // instance runs.
        UnixSingleInstance second(folders);
        auto r2 = second.acquire({"pelka", "--main"}, {});
        ASSERT_TRUE(r2) << r2.error().text;
        EXPECT_EQ(*r2, InstanceRole::Secondary);
        std::unique_lock lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return !received.empty(); }));
        EXPECT_EQ(received, (std::vector<std::string>{"pelka", "--main"}));
        lk.unlock();
        first.release();
        // Nothing of ours went into the squatted folder.
        if (std::filesystem::exists(tmp.path / "elsewhere")) {
            EXPECT_TRUE(std::filesystem::is_empty(tmp.path / "elsewhere"));
        }
        EXPECT_FALSE(std::filesystem::exists(folders.preferred / "pelka.lock"));
    }
}

// When the preferred folder is 0777 and the fallback's parent is 0777 too, acquire fails with
// "unsafe folder" instead of using the fallback.
TEST(SingleInstance, NoFallbackWhereOthersCouldSwapTheFolder) {
    TempDir tmp;
    InstanceFolders folders{tmp.path / "pelka-0", tmp.path / "cache" / "pelka" / "instance"};
    std::filesystem::create_directory(folders.preferred);
    ::chmod(folders.preferred.c_str(), 0777);
    std::filesystem::create_directories(folders.fallback.parent_path());
    ::chmod(folders.fallback.parent_path().c_str(), 0777);
    UnixSingleInstance inst(folders);
    auto r = inst.acquire({"pelka"}, {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("unsafe folder"), std::string::npos) << r.error().text;
    EXPECT_TRUE(inst.verified_dir().empty());
}

TEST(TrayIcon, WrittenOnlyIntoTheVerifiedFolderAndNeverThroughALink) {
    TempDir tmp;
    // Another user's folder in /tmp, with a link where the icon would go.
    auto planted = tmp.path / "planted";
    std::filesystem::create_directory(planted);
    auto victim = tmp.path / "bashrc";
    std::ofstream(victim) << "export PATH\n";
    // A link named like the icon file points at a file the icon must not overwrite.
    std::filesystem::create_symlink(victim, planted / "pelka-icon.png");
    ::chmod(planted.c_str(), 0777);
    UnixSingleInstance open_folder(only(planted));
    ASSERT_FALSE(open_folder.acquire({"pelka"}, {}));
    EXPECT_TRUE(open_folder.verified_dir().empty());  // nothing is written there

    // 16 * 16 * 4 = 1024 bytes, all set to 0x80.
    const std::vector<uint8_t> pixels(16 * 16 * 4, 0x80);
    // Even asked to, the writer does not follow the link.
    EXPECT_FALSE(write_icon_png((planted / "pelka-icon.png").string(), pixels, 16));
    std::ifstream in(victim);
    // The linked file still holds exactly its first text.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "export PATH\n");

    UnixSingleInstance ours(only(tmp.path / "run"));
    ASSERT_TRUE(ours.acquire({"pelka"}, [](std::vector<std::string>) {}));
    ASSERT_EQ(ours.verified_dir(), tmp.path / "run");
    auto icon = ours.verified_dir() / "pelka-icon.png";
    ASSERT_TRUE(write_icon_png(icon.string(), pixels, 16));
    struct stat st {};
    // lstat shows a regular file, not a link, with mode 0600.
    ASSERT_EQ(::lstat(icon.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Autostart, WritesAndRemovesTheEntry) {
    TempDir tmp;
    auto file = tmp.path / "config" / "autostart" / "pelka.desktop";
    // The program path contains a space, so the Exec line must quote it.
    XdgAutostart a("/opt/my apps/pelka", file);
    EXPECT_FALSE(a.is_enabled());
    ASSERT_TRUE(a.set_enabled(true));
    EXPECT_TRUE(a.is_enabled());
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/pelka\"\n"), std::string::npos) << text;
    // No ".tmp" file is left next to the entry after the write.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    ASSERT_TRUE(a.set_enabled(false));
    EXPECT_FALSE(a.is_enabled());
    // Turning autostart off when it is already off still succeeds.
    EXPECT_TRUE(a.set_enabled(false));  // already off
}

TEST(Autostart, ExecValueQuoting) {
    // Inside the quotes, a quote, $, ` and a backslash each get a backslash, and every backslash
    // is then doubled once more. For example, "/a\b/p" ends up with four backslashes. A percent
    // sign becomes %%, and an apostrophe stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/pelka", R"("/usr/bin/pelka")"},
        {"/a b/pelka", R"("/a b/pelka")"},
        {"/a\"b/p", R"("/a\\"b/p")"},
        {"/a$b`c/p", R"("/a\\$b\\`c/p")"},
        {"/a\\b/p", R"("/a\\\\b/p")"},
        {"/100%/p", R"("/100%%/p")"},
        {"/it's/p", R"("/it's/p")"},
    };
    for (const auto& [exe, value] : cases) EXPECT_EQ(desktop_exec_value(exe), value) << exe;
}

}  // namespace
}  // namespace pelka::platform::gtk
