// Single instance through a lock file and a Unix socket in a private folder
// (mode 0700; the socket 0600). The primary holds an exclusive lock on the lock
// file for its whole run; a later start finds the lock taken, sends its arguments
// over the socket and ends. The primary only listens to peers of its own user.
//
// The folder is $XDG_RUNTIME_DIR/pelka, or without that variable TMPDIR's (or
// /tmp's) pelka-UID. In a shared folder such as /tmp another user can be there
// first (a folder of theirs, or a link): such a folder is never used, and a
// folder under the user's own cache folder that the program makes and checks
// itself takes its place, so there is still one instance.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/single_instance.h"

namespace pelka::platform::gtk {

struct InstanceFolders {
    std::filesystem::path preferred;
    std::filesystem::path fallback;  // empty: none
};

// The folders for these values of XDG_RUNTIME_DIR, TMPDIR, XDG_CACHE_HOME and
// HOME (empty: unset; a relative path counts as unset) and the user's id and
// home folder from the user database.
InstanceFolders instance_folders(const std::string& runtime_dir, const std::string& tmp_dir,
                                 const std::string& cache_home, const std::string& home,
                                 const std::string& passwd_home, uid_t uid);
// The same from the program's environment.
InstanceFolders default_instance_folders();

class UnixSingleInstance final : public SingleInstance {
  public:
    explicit UnixSingleInstance(InstanceFolders folders = default_instance_folders());
    ~UnixSingleInstance() override;

    Result<InstanceRole> acquire(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string> args)> on_second_start) override;
    void release() override;

    // The private folder, verified as ours and 0700 by a successful `acquire`;
    // empty before that and after a failed check.
    std::filesystem::path verified_dir() const;
    // Why the preferred folder was passed over for the fallback; empty when it was not.
    const std::string& passed_over() const { return passed_over_; }

  private:
    void serve();

    InstanceFolders folders_;
    std::filesystem::path dir_;
    std::string passed_over_;
    bool verified_ = false;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::function<void(std::vector<std::string>)> on_second_;
};

}  // namespace pelka::platform::gtk
