/*
 * Accepts TCP connections on a loopback ephemeral port and holds them without reading or writing.
 * The constructor binds, listens and starts serve(). serve() polls the listening socket and a wake
 * pipe, appends each accepted descriptor to held_ under m_, and signals cv_ for
 * wait_for_connections.
 */
#include "silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace pelka::standin {

SilentServer::SilentServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick the port; getsockname reads it back.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    // port_ is set only after every step succeeded, so after any failure ok() is false and no
    // thread runs.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

// Held connections are closed only after the thread is joined, so held_ is no longer being
// appended to.
SilentServer::~SilentServer() {
    if (thread_.joinable()) {
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int fd : held_) ::close(fd);
    for (int fd : {listen_fd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

std::string SilentServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void SilentServer::serve() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard lk(m_);
            held_.push_back(fd);
        }
        cv_.notify_all();
    }
}

size_t SilentServer::connections() const {
    std::lock_guard lk(m_);
    return held_.size();
}

bool SilentServer::wait_for_connections(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, timeout, [&] { return held_.size() >= n; });
}

}  // namespace pelka::standin
