#include "core/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <system_error>

namespace pelka {
namespace {

std::string os_message(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Error io_error(int err) {
    return Error(ErrorKind::Io, os_message(err));
}

// Writes all bytes to an open file; answers 0 or an errno.
int write_fd(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

// The data files are this user's alone (transcripts, keys): created 0600, and
// an older file written again loses any wider bits.
int open_private(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) (void)::fchmod(fd, 0600);
    return fd;
}

// Writes the whole file directly; answers 0 or an errno.
int write_all(const std::filesystem::path& path, std::string_view text) {
    int fd = open_private(path);
    if (fd < 0) return errno;
    int err = write_fd(fd, text);
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::mutex& rename_mutex() {
    static std::mutex m;
    return m;
}

RenameFn& rename_hook() {
    static RenameFn fn;
    return fn;
}

int rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    RenameFn fn;
    {
        std::lock_guard lk(rename_mutex());
        fn = rename_hook();
    }
    int rc = fn ? fn(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
    if (rc == 0) return 0;
    return errno ? errno : EIO;
}

enum class TempStep { Written, WriteFailed, MoveFailed };

// Writes the temporary file and moves it over `path`. The temporary file is
// locked until it has been moved, so that the clean-up at start never takes a
// temporary file that another running copy is still writing.
TempStep write_through_temp(const std::filesystem::path& tmp, const std::filesystem::path& path,
                            std::string_view text) {
    int fd = open_private(tmp);
    if (fd < 0) return TempStep::WriteFailed;
    (void)::flock(fd, LOCK_EX);
    int err = write_fd(fd, text);
    if (err != 0) {
        ::close(fd);
        return TempStep::WriteFailed;
    }
    int moved = rename_file(tmp, path);
    if (::close(fd) != 0 && moved == 0) return TempStep::Written;  // the data is in place
    return moved == 0 ? TempStep::Written : TempStep::MoveFailed;
}

// Creates the folder (and its parents); a folder created here is private.
std::error_code make_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec)) ::chmod(dir.c_str(), 0700);
    return ec;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("json.tmp");
    return tmp;
}

namespace {

// The writer locks of every data file written so far. Never shrinks: a handful
// of data files per process.
struct WriterLocks {
    std::timed_mutex map_mutex;
    std::map<std::string, std::unique_ptr<std::timed_mutex>> locks;
    std::atomic<bool> closed{false};
};

WriterLocks& writer_locks() {
    static WriterLocks w;
    return w;
}

}  // namespace

std::timed_mutex& file_writer_lock(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    std::string key = (ec ? path : abs).lexically_normal().string();
    auto& w = writer_locks();
    std::lock_guard lk(w.map_mutex);
    auto& slot = w.locks[key];
    if (!slot) slot = std::make_unique<std::timed_mutex>();
    return *slot;
}

bool close_data_files(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto& w = writer_locks();
    if (w.closed.exchange(true)) return true;  // closed already: by the caller, once
    // Held for good: a writer of a file not seen yet waits here, and every
    // writer of a known file waits for the lock taken below.
    if (!w.map_mutex.try_lock_until(deadline)) return false;
    bool all = true;
    for (auto& [path, lock] : w.locks) {
        if (!lock->try_lock_until(deadline)) all = false;
    }
    return all;
}

Result<void> write_settings_file(const std::filesystem::path& path, std::string_view text) {
    return write_settings_file_with(path,
                                    [text]() -> Result<std::string> { return std::string(text); });
}

Result<void> write_settings_file_with(const std::filesystem::path& path,
                                      const std::function<Result<std::string>()>& make_text) {
    if (path.has_parent_path()) {
        if (auto ec = make_folder(path.parent_path()); ec)
            return Error(ErrorKind::Io, os_message(ec.value()));
    }
    std::lock_guard lk(file_writer_lock(path));
    auto made = make_text();
    if (!made) return made.take_error();
    const std::string& text = made.value();
    const auto tmp = temp_path_for(path);
    if (write_through_temp(tmp, path, text) == TempStep::Written) return ok();
    ::unlink(tmp.c_str());
    if (int err = write_all(path, text); err != 0) return io_error(err);
    return ok();
}

void write_list_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) (void)make_folder(path.parent_path());
    std::lock_guard lk(file_writer_lock(path));
    const auto tmp = temp_path_for(path);
    switch (write_through_temp(tmp, path, text)) {
        case TempStep::Written:
            break;
        case TempStep::WriteFailed:
            (void)write_all(path, text);
            break;
        case TempStep::MoveFailed:
            (void)write_all(path, text);
            ::unlink(tmp.c_str());
            break;
    }
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_error(errno);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return io_error(err);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

void make_data_folder_private(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    (void)make_folder(dir);
    struct stat st {};
    // Only a real folder of ours is changed; a link is not followed.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    ::chmod(dir.c_str(), st.st_mode & 0700);
    // Below it every file and folder keeps its owner's bits (the offline engine
    // stays executable) and loses those of the group and the others.
    for (auto it = fs::recursive_directory_iterator(
             dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0 || S_ISLNK(entry.st_mode)) continue;
        if ((entry.st_mode & 077) != 0 && entry.st_uid == ::getuid())
            ::chmod(it->path().c_str(), entry.st_mode & 07700);
    }
}

void remove_stale_temp_files(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 9 || name.compare(name.size() - 9, 9, ".json.tmp") != 0) continue;
        int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ELOOP) ::unlink(it->path().c_str());  // a link is no file of ours
            continue;
        }
        // A writer holds the lock until its file is moved into place.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(it->path().c_str());
        ::close(fd);
    }
}

void set_rename_for_testing(RenameFn fn) {
    std::lock_guard lk(rename_mutex());
    rename_hook() = std::move(fn);
}

}  // namespace pelka
