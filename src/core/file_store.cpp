#include "core/file_store.h"

#include <fcntl.h>
#include <unistd.h>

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

// Writes all bytes, creating or truncating the file; answers 0 or an errno.
int write_all(const std::filesystem::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return err;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

std::mutex& rename_mutex() {
    static std::mutex m;
    return m;
}

RenameFn& rename_hook() {
    static RenameFn fn;
    return fn;
}

int move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    RenameFn fn;
    {
        std::lock_guard lk(rename_mutex());
        fn = rename_hook();
    }
    int rc = fn ? fn(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
    if (rc == 0) return 0;
    return errno ? errno : EIO;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp.replace_extension("json.tmp");
    return tmp;
}

std::mutex& file_writer_lock(const std::filesystem::path& path) {
    static std::mutex map_mutex;
    // Never shrinks: a handful of data files per process.
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    std::string key = (ec ? path : abs).lexically_normal().string();
    std::lock_guard lk(map_mutex);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

Result<void> write_settings_file(const std::filesystem::path& path, std::string_view text) {
    return write_settings_file_with(path,
                                    [text]() -> Result<std::string> { return std::string(text); });
}

Result<void> write_settings_file_with(const std::filesystem::path& path,
                                      const std::function<Result<std::string>()>& make_text) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return Error(ErrorKind::Io, os_message(ec.value()));
    }
    std::lock_guard lk(file_writer_lock(path));
    auto made = make_text();
    if (!made) return made.take_error();
    const std::string& text = made.value();
    const auto tmp = temp_path_for(path);
    if (write_all(tmp, text) == 0 && move_over(tmp, path) == 0) return ok();
    ::unlink(tmp.c_str());
    if (int err = write_all(path, text); err != 0) return io_error(err);
    return ok();
}

void write_list_file(const std::filesystem::path& path, std::string_view text) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    std::lock_guard lk(file_writer_lock(path));
    const auto tmp = temp_path_for(path);
    if (write_all(tmp, text) != 0) {
        (void)write_all(path, text);
        return;
    }
    if (move_over(tmp, path) != 0) {
        (void)write_all(path, text);
        ::unlink(tmp.c_str());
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

void set_rename_for_testing(RenameFn fn) {
    std::lock_guard lk(rename_mutex());
    rename_hook() = std::move(fn);
}

}  // namespace pelka
