// Where the program is installed, and the file-system side of an install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognition/archive_unpack.h"
#include "shell/updater/installation.h"
#include "shell/updater/installer.h"
#include "update_fixture.h"

namespace {

using namespace pelka::updater;
using namespace pelka::testing;
namespace fs = std::filesystem;

// Runs the updater's install side against real temporary folders. find_installation must classify
// a program path and derive its stable program path and resource folder. switch_version,
// installed_versions, versions_to_prune and prune_versions must move a user installation between
// versions. InstallLock and remove_stale_staging must keep installs one at a time and remove
// leftovers, and unpack_archive must enforce its byte, entry and special-file limits. Archives are
// built either with the system tar or with write_tar_gz, which can declare sparse entries far
// larger than the disk.
TEST(Installation, KindStablePathAndDocumentsFollowTheLayout) {
    TempDir t;
    const fs::path& d = t.path();
    // A user installation: versions/<v>/bin/pelka with current -> versions/<v>.
    make_user_installation(d / "user", "0.6.6");
    // A system installation: PREFIX/bin/pelka and PREFIX/share/pelka/legal.
    spit(d / "usr" / "bin" / "pelka", "");
    // For this prefix the expected resource folder is share/pelka beside bin, not the program's
    // own folder.
    spit(d / "usr" / "share" / "pelka" / "legal" / "LICENSE.txt", "");
    // A build tree: the documents beside the program.
    spit(d / "build" / "src" / "pelka", "");
    spit(d / "build" / "src" / "legal" / "LICENSE.txt", "");
    // A versions layout without the current link is no user installation.
    spit(d / "loose" / "versions" / "1.0.0" / "bin" / "pelka", "");

    struct Case {
        fs::path exe;
        InstallKind kind;
        fs::path program;
        fs::path resources;
    };
    // For the user kind the stable program goes through the current link, while resources stay in
    // the versioned folder. The loose layout has no documents anywhere, so it is treated as a
    // build tree with an empty resource folder.
    const std::vector<Case> cases = {
        {d / "user/versions/0.6.6/bin/pelka", InstallKind::User, d / "user/current/bin/pelka",
         d / "user/versions/0.6.6/share/pelka"},
        {d / "usr/bin/pelka", InstallKind::System, d / "usr/bin/pelka", d / "usr/share/pelka"},
        {d / "build/src/pelka", InstallKind::BuildTree, d / "build/src/pelka", d / "build/src"},
        {d / "loose/versions/1.0.0/bin/pelka", InstallKind::BuildTree,
         d / "loose/versions/1.0.0/bin/pelka", fs::path()},
    };
    for (const auto& c : cases) {
        auto inst = find_installation(c.exe);
        EXPECT_EQ(inst.kind, c.kind) << c.exe;
        EXPECT_EQ(inst.program, c.program) << c.exe;
        EXPECT_EQ(inst.resource_dir, c.resources) << c.exe;
    }
    // Not writable by us: not ours to update.
    ::chmod((d / "user").c_str(), 0555);
    // The check runs only when access really denies writing, so a privileged runner skips it
    // instead of failing.
    if (::access((d / "user").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_NE(find_installation(cases[0].exe).kind, InstallKind::User);
    }
    ::chmod((d / "user").c_str(), 0755);
}

TEST(Installer, SwitchKeepsThePreviousVersionAndPrunesOlderOnes) {
    TempDir t;
    const fs::path root = t.path();
    // Starting at 0.6.5 with an older 0.6.4 beside it gives pruning something to remove.
    make_user_installation(root, "0.6.5");
    spit(root / "versions" / "0.6.4" / "bin" / "pelka", "");
    // 0.6.5 -> 0.6.6
    {
        // The staging folder is made under the installation root. switch_version takes the
        // unpacked tree inside it, the new version and the staging folder itself.
        auto staging = StagingDir::create(root);
        ASSERT_TRUE(staging);
        spit(staging->path() / "tree" / "bin" / "pelka", "new");
        ASSERT_TRUE(switch_version(root, staging->path() / "tree", "0.6.6", staging->path()));
        EXPECT_EQ(current_version(root), "0.6.6");
        EXPECT_EQ(slurp(root / "current" / "bin" / "pelka"), "new");
        // From the previous and new versions and the installed list, 0.6.4 is pruned while 0.6.5
        // stays as the one to go back to.
        prune_versions(root, versions_to_prune("0.6.5", "0.6.6", installed_versions(root)));
    }
    auto left = installed_versions(root);
    // Sorted so the check does not depend on the order installed_versions answers in.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0.6.5", "0.6.6"}));
    // The staging folder went with its object.
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().rfind(".staging-", 0), std::string::npos);

    // A left-over folder of the target version is replaced; the current one never is.
    spit(root / "versions" / "0.6.7" / "stale", "");
    {
        auto staging = StagingDir::create(root);
        ASSERT_TRUE(staging);
        spit(staging->path() / "tree" / "bin" / "pelka", "newer");
        ASSERT_TRUE(switch_version(root, staging->path() / "tree", "0.6.7", staging->path()));
        // Switching to 0.6.7 replaces that version's stale folder entirely instead of merging into
        // it.
        EXPECT_FALSE(fs::exists(root / "versions" / "0.6.7" / "stale"));
        spit(staging->path() / "again" / "bin" / "pelka", "");
        // A second switch to 0.6.7, now the current version, is refused.
        EXPECT_FALSE(switch_version(root, staging->path() / "again", "0.6.7", staging->path()));
        // These versions would name no folder, or a path outside versions, so each must be
        // refused.
        for (const char* bad : {"", ".", "..", "a/b"})
            EXPECT_FALSE(switch_version(root, staging->path() / "again", bad, staging->path()));
    }
    // The refused attempts left the program installed by the successful switch in place.
    EXPECT_EQ(slurp(root / "current" / "bin" / "pelka"), "newer");
}

TEST(Installer, OneInstallAtATimeAndStaleStagingIsCleared) {
    TempDir t;
    auto first = InstallLock::acquire(t.path());
    ASSERT_TRUE(first);
    // While the first lock object exists, a second acquire in the same folder fails with the
    // stated text.
    auto second = InstallLock::acquire(t.path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "another update is being installed");
    { auto moved = std::move(*first); }
    EXPECT_TRUE(InstallLock::acquire(t.path()));

    spit(t.path() / ".staging-abc123" / "package.tar.gz", "x");
    spit(t.path() / "versions" / "1.0.0" / "keep", "");
    // Only the staging leftover goes; content under versions is kept.
    remove_stale_staging(t.path());
    EXPECT_FALSE(fs::exists(t.path() / ".staging-abc123"));
    EXPECT_TRUE(fs::exists(t.path() / "versions" / "1.0.0" / "keep"));
}

TEST(Installer, UnpackedTreeMustHoldTheProgram) {
    TempDir t;
    // An empty tree has no bin/pelka and is refused.
    EXPECT_FALSE(check_unpacked_tree(t.path()));
    spit(t.path() / "bin" / "pelka", "");
    fs::permissions(t.path() / "bin" / "pelka", fs::perms(0644));
    EXPECT_FALSE(check_unpacked_tree(t.path()));  // not executable
    fs::permissions(t.path() / "bin" / "pelka", fs::perms(0755));
    EXPECT_TRUE(check_unpacked_tree(t.path()));
}

TEST(Unpack, LimitsAndSpecialFilesStopTheUnpacking) {
    TempDir t;
    const fs::path src = t.path() / "src";
    // The program is 5000 bytes, so a byte limit of 4999 is exceeded by this file alone.
    spit(src / "bin" / "pelka", std::string(5000, 'x'));
    spit(src / "share" / "a", "a");
    // The named pipe gives the archive a special entry.
    ASSERT_EQ(::mkfifo((src / "share" / "pipe").c_str(), 0600), 0);
    const fs::path tgz = t.path() / "p.tar.gz";
    // quoted wraps the temporary paths in single quotes for the shell.
    std::string cmd = "tar -C " + quoted(src) + " -czf " + quoted(tgz) + " bin share";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    struct Case {
        const char* name;
        // The three values are a byte limit, an entry limit and whether a special file stops the
        // unpacking.
        pelka::UnpackLimits limits;
        const char* error;  // empty: unpacks
    };
    // tar stores five entries here (two folders, two files and the pipe), so an entry limit of 3
    // is exceeded while 100 is not.
    const std::vector<Case> cases = {
        {"within the limits, special files skipped", {10000, 100, false}, ""},
        {"special file refused", {10000, 100, true}, "Special file"},
        {"too many bytes", {4999, 100, false}, "size limit"},
        {"too many entries", {10000, 3, false}, "more entries"},
    };
    for (const auto& c : cases) {
        const fs::path dest = t.path() / "dest" / c.name;
        fs::create_directories(dest);
        auto r = pelka::unpack_archive(tgz, dest, c.limits);
        // An empty expected error marks a case that must unpack.
        if (*c.error == '\0') {
            EXPECT_TRUE(r) << c.name << ": " << r.error().text;
            EXPECT_EQ(fs::file_size(dest / "bin" / "pelka"), 5000u) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().text.find(c.error), std::string::npos)
                << c.name << ": " << r.error().text;
        }
    }
}

TEST(Unpack, AFileCountsAtTheSizeItsEntryDeclares) {
    TempDir t;
    // 64 shifted left by 30 gives 64 GiB, which a sparse entry declares at no cost on disk.
    constexpr int64_t k64GiB = int64_t{64} << 30;
    struct Case {
        const char* name;
        int64_t sparse_size;
        uint64_t max_bytes;
        bool unpacks;
    };
    // bin/pelka holds 10 bytes, so with an 8192-byte hole the declared total is 8202. A limit of
    // 8201 refuses it and 8202 allows it, which shows the declared size counts, not the 4 stored
    // bytes.
    const std::vector<Case> cases = {
        {"64 GiB of hole, a 1 GiB limit", k64GiB, uint64_t{1} << 30, false},
        // The program's 10 bytes count too.
        {"a hole just past the limit", 8192, 8192 + 9, false},
        {"a hole just within the limit", 8192, 8192 + 10, true},
    };
    for (const auto& c : cases) {
        const fs::path tgz = t.path() / (std::string(c.name) + ".tar.gz");
        write_tar_gz(
            tgz, {{"bin/pelka", "#!/bin/sh\n", 0755}, {"share/big", "data", 0644, c.sparse_size}});
        const fs::path dest = t.path() / "dest" / c.name;
        fs::create_directories(dest);
        // Only the byte limit changes; the other limits keep their defaults.
        pelka::UnpackLimits limits;
        limits.max_bytes = c.max_bytes;
        auto r = pelka::unpack_archive(tgz, dest, limits);
        if (c.unpacks) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().text;
            // Whole, its hole at the end included.
            EXPECT_EQ(fs::file_size(dest / "share" / "big"), static_cast<uint64_t>(c.sparse_size));
            // The stored data sits at the start, and the hole reads back as zero bytes after it.
            EXPECT_EQ(slurp(dest / "share" / "big").substr(0, 5), std::string("data\0", 5));
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().text.find("size limit"), std::string::npos) << r.error().text;
            // A refused file leaves nothing at its destination path.
            EXPECT_FALSE(fs::exists(dest / "share" / "big")) << c.name;
        }
    }
}

}  // namespace
