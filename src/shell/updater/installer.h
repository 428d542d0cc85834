// The file-system side of installing an update into a user installation (see
// installation.h): one install at a time, a staging folder on the same file
// system, the switch of ROOT/current by rename, and the previous version kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelka::updater {

// An exclusive lock on ROOT/.update.lock, held while it lives; a second
// acquisition (from this process or another) fails at once.
class InstallLock {
  public:
    static Result<InstallLock> acquire(const std::filesystem::path& root);
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&&) = delete;
    ~InstallLock();

  private:
    explicit InstallLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A private folder ROOT/.staging-XXXXXX, removed with everything in it when it goes.
class StagingDir {
  public:
    static Result<StagingDir> create(const std::filesystem::path& root);
    StagingDir(StagingDir&& other) noexcept;
    StagingDir& operator=(StagingDir&&) = delete;
    ~StagingDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    explicit StagingDir(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

// Folders of staging left by an install that did not finish (the process ended).
void remove_stale_staging(const std::filesystem::path& root);

// The version folder that ROOT/current names ("0.6.6"); empty when unreadable.
std::string current_version(const std::filesystem::path& root);
// The folder names below ROOT/versions.
std::vector<std::string> installed_versions(const std::filesystem::path& root);

// After switching from `current` to `next`: the version folders to remove.
// The new and the previous version stay, so a failed start can be rolled back
// by pointing ROOT/current at the previous one.
std::vector<std::string> versions_to_prune(std::string_view current, std::string_view next,
                                           const std::vector<std::string>& installed);

// An unpacked package must hold the program: bin/pelka, a regular executable file.
Result<void> check_unpacked_tree(const std::filesystem::path& tree);

// Moves `tree` to ROOT/versions/<name> and points ROOT/current at it with one
// rename. A folder of that name that is not the current version is moved into
// `staging` first. When the switch fails, the installation is left as it was.
Result<void> switch_version(const std::filesystem::path& root, const std::filesystem::path& tree,
                            std::string_view name, const std::filesystem::path& staging);

// Removes the given version folders (failures are ignored: they cost only space).
void prune_versions(const std::filesystem::path& root, const std::vector<std::string>& names);

}  // namespace pelka::updater
