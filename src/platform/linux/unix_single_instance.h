// Single instance through a lock file and a Unix socket in $XDG_RUNTIME_DIR
// (the folder "pelka", mode 0700; the socket 0600). The primary holds an
// exclusive lock on the lock file for its whole run; a later start finds the
// lock taken, sends its arguments over the socket and ends. The primary only
// listens to peers of its own user.
#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/single_instance.h"

namespace pelka::platform::gtk {

class UnixSingleInstance final : public SingleInstance {
  public:
    // `dir` empty: $XDG_RUNTIME_DIR/pelka (or /tmp/pelka-UID without that variable).
    explicit UnixSingleInstance(std::filesystem::path dir = {});
    ~UnixSingleInstance() override;

    Result<InstanceRole> acquire(
        const std::vector<std::string>& args,
        std::function<void(std::vector<std::string> args)> on_second_start) override;
    void release() override;

    // The private folder, verified as ours and 0700 by a successful `acquire`;
    // empty before that and after a failed check.
    std::filesystem::path verified_dir() const;

  private:
    void serve();

    std::filesystem::path dir_;
    bool verified_ = false;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::function<void(std::vector<std::string>)> on_second_;
};

}  // namespace pelka::platform::gtk
