/*
 * Lets one running copy per user be the primary. The first start takes an exclusive flock on a
 * lock file in a private folder and listens on a Unix socket beside it; a later start finds the
 * lock held, connects, writes its arguments NUL-separated and reports itself Secondary. acquire
 * picks and checks the folder, then either sends or binds and starts the serve thread. serve
 * accepts peers of the same user, reads a bounded message, splits it and calls on_second_start.
 * release wakes serve through a pipe, joins it, and removes the socket only if this copy held the
 * lock.
 */
#include "platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace pelka::platform::gtk {

namespace {

// A second start writes its arguments NUL-separated; the primary stops reading
// at this size, so a stray peer cannot make it buffer without end.
constexpr size_t kMaxMessage = 64 * 1024;
// How long the primary waits for a connected peer to finish writing.
constexpr int kPeerReadTimeoutMs = 2000;
// How long a second start waits for a primary that holds the lock but has not
// yet opened its socket.
constexpr auto kConnectPatience = std::chrono::seconds(3);

// Reads errno when called, so it must come before anything else can change errno.
Error sys_error(const std::string& what) {
    return Error(ErrorKind::Io, what + ": " + std::strerror(errno));
}

// sun_path must hold the path plus its terminating NUL, so with the usual 108-byte field at most
// 107 characters fit.
Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (p.size() >= sizeof(addr.sun_path)) return Error("socket path too long: " + p);
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return addr;
}

// MSG_NOSIGNAL makes a peer that closed early give an error instead of SIGPIPE; a short send
// continues where it stopped, EINTR retries, and a zero-byte send counts as failure.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool absolute(const std::string& p) {
    return !p.empty() && p.front() == '/';
}

// A folder of ours that nobody else can write into: made here (0700) when
// missing, never a link, owned by us, without group or other bits.
Result<void> private_folder(const std::filesystem::path& dir) {
    // EEXIST is accepted because the folder may remain from an earlier run; the checks below
    // decide whether it can be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return sys_error("mkdir " + dir.string());
    struct stat st {};
    // lstat, not stat, so a symlink standing in for the folder fails the S_ISDIR test instead of
    // being followed.
    if (::lstat(dir.c_str(), &st) != 0) return sys_error("stat " + dir.string());
    // Another user must not be able to plant the socket we talk to.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        return Error(ErrorKind::Io, "unsafe instance folder " + dir.string());
    }
    return ok();
}

// The fallback: the folder's parents up to the cache folder are made as needed
// (0700); its parent must be ours and writable by nobody else, so that no one
// can move the folder away and put another in its place.
Result<void> private_folder_in_cache(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto parent = dir.parent_path();
    // Only a newly created parent is set to 0700; an existing one is taken as it is and must pass
    // the ownership and 022 test.
    if (std::filesystem::create_directories(parent, ec)) ::chmod(parent.c_str(), 0700);
    if (ec) return Error(ErrorKind::Io, "mkdir " + parent.string() + ": " + ec.message());
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0) return sys_error("stat " + parent.string());
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 022) != 0) {
        return Error(ErrorKind::Io, "unsafe folder " + parent.string());
    }
    return private_folder(dir);
}

}  // namespace

// Takes every environment value as an argument. E.g. runtime_dir "/run/user/1000" gives
// /run/user/1000/pelka; an empty or relative runtime_dir with an empty tmp_dir and uid 1000 gives
// /tmp/pelka-1000. Relative paths are treated like empty ones.
InstanceFolders instance_folders(const std::string& runtime_dir, const std::string& tmp_dir,
                                 const std::string& cache_home, const std::string& home,
                                 const std::string& passwd_home, uid_t uid) {
    namespace fs = std::filesystem;
    InstanceFolders f;
    if (absolute(runtime_dir)) {
        f.preferred = fs::path(runtime_dir) / "pelka";
    } else {
        f.preferred =
            fs::path(absolute(tmp_dir) ? tmp_dir : "/tmp") / ("pelka-" + std::to_string(uid));
    }
    fs::path cache;
    if (absolute(cache_home)) {
        cache = cache_home;
    } else if (absolute(home)) {
        cache = fs::path(home) / ".cache";
    } else if (absolute(passwd_home)) {
        cache = fs::path(passwd_home) / ".cache";
    }
    // fallback stays empty when no home is found; acquire then reports the preferred folder's
    // error alone.
    if (!cache.empty()) f.fallback = cache / "pelka" / "instance";
    return f;
}

InstanceFolders default_instance_folders() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    };
    std::string passwd_home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // The home from the password database is the last choice for the cache folder, used when HOME
    // is unset or relative.
    if (::getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
        passwd_home = pw.pw_dir;
    return instance_folders(env("XDG_RUNTIME_DIR"), env("TMPDIR"), env("XDG_CACHE_HOME"),
                            env("HOME"), passwd_home, getuid());
}

UnixSingleInstance::UnixSingleInstance(InstanceFolders folders) : folders_(std::move(folders)) {}

UnixSingleInstance::~UnixSingleInstance() {
    release();
}

Result<InstanceRole> UnixSingleInstance::acquire(
    const std::vector<std::string>& args,
    std::function<void(std::vector<std::string>)> on_second_start) {
    dir_ = folders_.preferred;
    // The preferred folder is used when it passes the checks; otherwise the fallback is used and
    // the preferred folder's error is kept in passed_over_. When both fail, the error joins both
    // texts.
    if (auto preferred = private_folder(dir_); !preferred) {
        if (folders_.fallback.empty()) return preferred.take_error();
        if (auto fallback = private_folder_in_cache(folders_.fallback); !fallback) {
            return Error(ErrorKind::Io,
                         preferred.error().text + "; fallback: " + fallback.error().text);
        }
        passed_over_ = preferred.error().text;
        dir_ = folders_.fallback;
    }
    // verified_ is set as soon as a folder passed the checks, even if a later step fails, so
    // verified_dir reports the folder from then on.
    verified_ = true;
    auto lock_path = dir_ / "pelka.lock";
    auto sock_path = dir_ / "pelka.sock";
    auto addr = socket_address(sock_path);
    if (!addr) return addr.take_error();

    // Every start opens the same lock file; the flock goes away when the holder's descriptor
    // closes or its process ends, so a crashed run leaves no lock behind.
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) return sys_error("open " + lock_path.string());
    // LOCK_NB turns a held lock into EWOULDBLOCK at once; any other flock failure is an error, not
    // a second start.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return sys_error("flock");
        ::close(lock_fd_);
        lock_fd_ = -1;
        // Secondary: hand the arguments over.
        std::string message;
        for (const auto& a : args) {
            message += a;
            message.push_back('\0');
        }
        // The primary takes the lock before it binds, so connect can fail for a short while; it is
        // retried every 50 ms for up to 3 seconds.
        auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
        while (true) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return sys_error("socket");
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0) {
                bool sent = write_all(fd, message);
                ::close(fd);
                if (!sent) return sys_error("send to the running copy");
                return InstanceRole::Secondary;
            }
            ::close(fd);
            if (std::chrono::steady_clock::now() > deadline) {
                return sys_error("connect to the running copy");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Primary. A socket file left by a crashed run is ours to replace: we hold the lock.
    ::unlink(sock_path.c_str());
    // Any old socket file has just been unlinked, so bind does not find the path already taken.
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return sys_error("socket");
    // umask 0177 makes bind create the socket file as 0600; the chmod below sets the same mode
    // again.
    mode_t old = ::umask(0177);
    int bound = ::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
    ::umask(old);
    if (bound != 0) return sys_error("bind " + sock_path.string());
    ::chmod(sock_path.c_str(), 0600);
    if (::listen(listen_fd_, 8) != 0) return sys_error("listen");
    // The pipe exists only to wake serve's poll when release runs.
    if (::pipe2(wake_, O_CLOEXEC) != 0) return sys_error("pipe");
    on_second_ = std::move(on_second_start);
    // on_second_ is set before the thread starts, so serve never sees it unset.
    thread_ = std::thread([this] { serve(); });
    return InstanceRole::Primary;
}

void UnixSingleInstance::serve() {
    while (true) {
        // Waits on the listening socket and the wake pipe with no timeout; any event on the pipe,
        // an error included, ends the loop.
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred cred{};
        socklen_t len = sizeof(cred);
        // SO_PEERCRED gives the connecting process's uid; a peer of another user is dropped
        // without being read.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
            ::close(fd);
            continue;
        }
        std::string data;
        char buf[4096];
        // Reads until the peer closes, 2 seconds pass without data, or the limit is reached; the
        // last read can take the total up to 4095 bytes past 64 KiB.
        while (data.size() < kMaxMessage) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, kPeerReadTimeoutMs) <= 0) break;
            ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        std::vector<std::string> args;
        size_t start = 0;
        // Only NUL-terminated pieces become arguments: "a\0b\0c" gives {"a", "b"} and drops the
        // unterminated tail, and an empty message gives no arguments.
        for (size_t i = 0; i < data.size(); ++i) {
            if (data[i] == '\0') {
                args.emplace_back(data, start, i - start);
                start = i + 1;
            }
        }
        // The callback runs on the serve thread, not on the thread that called acquire.
        if (on_second_) on_second_(std::move(args));
    }
}

std::filesystem::path UnixSingleInstance::verified_dir() const {
    return verified_ ? dir_ : std::filesystem::path();
}

// Can run more than once: the thread is joined only while joinable, and each descriptor is set to
// -1 once closed.
void UnixSingleInstance::release() {
    if (thread_.joinable()) {
        char c = 1;
        (void)!::write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int* fd : {&wake_[0], &wake_[1], &listen_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // Only a copy that took the lock still has lock_fd_ open, so a secondary never removes the
    // primary's socket.
    if (lock_fd_ >= 0) {
        ::unlink((dir_ / "pelka.sock").c_str());
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

}  // namespace pelka::platform::gtk
