/*
 * Provides the file-system steps of installing an update into a user installation. A caller holds
 * an InstallLock on ROOT throughout and creates a StagingDir inside ROOT, so every rename stays on
 * one file system. It then checks the unpacked tree and calls switch_version, which moves the tree
 * into versions and swaps the current link. versions_to_prune and prune_versions then drop every
 * version except the new and previous one, and remove_stale_staging clears staging folders left
 * behind by an unfinished install.
 */
#include "shell/updater/installer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelka::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kLockName = ".update.lock";

// Reads errno at once, so it must be called right after the failing system call, before anything
// else can change errno.
Error io(const std::string& what) {
    return Error(ErrorKind::Io, what + ": " + std::strerror(errno));
}

}  // namespace

Result<InstallLock> InstallLock::acquire(const fs::path& root) {
    const fs::path file = root / kLockName;
    // O_NOFOLLOW refuses a symlink at the lock path, and 0600 keeps a newly created lock file
    // private to its owner.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return io(file.string());
    // LOCK_NB makes a held lock fail at once instead of waiting. The descriptor is closed before
    // returning so it does not leak.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Error("another update is being installed");
    }
    return InstallLock(fd);
}

InstallLock::InstallLock(InstallLock&& other) noexcept : fd_(other.fd_) {
    // The moved-from object gets -1, so its destructor closes nothing and the lock stays held by
    // the new owner.
    other.fd_ = -1;
}

InstallLock::~InstallLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Result<StagingDir> StagingDir::create(const fs::path& root) {
    std::string tmpl = (root / (std::string(kStagingPrefix) + "XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in tmpl's own buffer and creates the folder with owner-only
    // permissions.
    if (!::mkdtemp(tmpl.data())) return io(root.string());
    return StagingDir(fs::path(tmpl));
}

StagingDir::StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) {
    // Clearing the moved-from path keeps its destructor from removing the folder the new owner now
    // holds.
    other.path_.clear();
}

StagingDir::~StagingDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void remove_stale_staging(const fs::path& root) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // rfind starting at position 0 matches only when the name begins with the prefix.
        if (name.rfind(kStagingPrefix, 0) == 0) {
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

std::string current_version(const fs::path& root) {
    std::error_code ec;
    fs::path target = fs::read_symlink(root / "current", ec);
    if (ec) return {};
    // Written by us as "versions/<name>".
    if (target.parent_path() != "versions") return {};
    return target.filename().string();
}

std::vector<std::string> installed_versions(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root / "versions", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code st;
        // Symlinks are skipped, so only real folders count as installed versions.
        if (it->is_directory(st) && !it->is_symlink(st)) out.push_back(it->path().filename());
    }
    return out;
}

std::vector<std::string> versions_to_prune(std::string_view current, std::string_view next,
                                           const std::vector<std::string>& installed) {
    std::vector<std::string> out;
    for (const auto& v : installed)
        if (v != current && v != next) out.push_back(v);
    return out;
}

Result<void> check_unpacked_tree(const fs::path& tree) {
    const fs::path program = tree / "bin" / "pelka";
    struct stat st {};
    if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0)
        return Error("the package holds no program bin/pelka");
    return ok();
}

Result<void> switch_version(const fs::path& root, const fs::path& tree, std::string_view name,
                            const fs::path& staging) {
    // The name becomes a single path component, so an empty name, "." or "..", or one containing a
    // slash is refused.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return Error("not a version folder name: " + std::string(name));
    const std::string current = current_version(root);
    if (name == current) return Error("version " + std::string(name) + " is already installed");
    const fs::path versions = root / "versions";
    const fs::path target = versions / std::string(name);
    // A folder left by an earlier attempt that never became current.
    if (::rename(target.c_str(), (staging / "replaced").c_str()) != 0 && errno != ENOENT)
        return io(target.string());
    // Both renames stay inside ROOT, so each is one move on the same file system.
    if (::rename(tree.c_str(), target.c_str()) != 0) return io(target.string());

    const fs::path link = staging / "current";
    const std::string link_text = "versions/" + std::string(name);
    // The new link is made in staging and renamed over ROOT/current in one step, so current names
    // either the old version or the new one. If either step fails, the folder just moved into
    // versions is removed again and current is left unchanged.
    if (::symlink(link_text.c_str(), link.c_str()) != 0 ||
        ::rename(link.c_str(), (root / "current").c_str()) != 0) {
        Error e = io((root / "current").string());
        std::error_code ec;
        fs::remove_all(target, ec);  // nothing points at it
        return e;
    }
    // The rename is durable only once the folder is on disk.
    int dfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open only skips the sync; the switch is still reported as done.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok();
}

void prune_versions(const fs::path& root, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        std::error_code ec;
        fs::remove_all(root / "versions" / n, ec);
    }
}

}  // namespace pelka::updater
