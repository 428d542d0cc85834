// A server that accepts and never answers, for tests and benchmarks: it listens on
// 127.0.0.1 on an ephemeral port, accepts every connection and then neither reads
// nor writes; each connection stays open until the server goes. Every request to it
// waits out its whole time-out, as with a backend that hangs.
//
// Thread safety: every member may be called from any thread while it runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelka::standin {

class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:PORT"

    // Connections accepted so far.
    size_t connections() const;
    // Waits until at least `n` connections were accepted; false on time-out.
    bool wait_for_connections(size_t n, std::chrono::milliseconds timeout) const;

  private:
    void serve();

    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<int> held_;  // the accepted connections, never read
};

}  // namespace pelka::standin
