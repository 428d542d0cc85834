/*
 * Appends timestamped lines to the log. The first call that creates the data folder makes it
 * owner-only. Once the log is past kRotateAbove bytes it is renamed to pelka-log.1.txt, replacing
 * any earlier one, so at most one older file is kept.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/paths.h"

namespace pelka {
namespace {

constexpr std::uintmax_t kRotateAbove = 1'000'000;

uint64_t unix_seconds() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    // A clock set before the epoch stamps 0 instead of wrapping to a huge unsigned value.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

}  // namespace

void append_log(std::string_view message) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = data_dir();
    // chmod runs only when create_directories made the folder now; an existing folder keeps its
    // mode.
    if (fs::create_directories(dir, ec)) ::chmod(dir.c_str(), 0700);
    const fs::path log = dir / "pelka-log.txt";
    auto size = fs::file_size(log, ec);
    if (!ec && size > kRotateAbove) fs::rename(log, dir / "pelka-log.1.txt", ec);

    std::string line = "[" + std::to_string(unix_seconds()) + "] ";
    line.append(message);
    line.push_back('\n');
    // One write of the whole line in append mode, so concurrent callers never
    // interleave inside a line.
    int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write or a real error drops the rest of the line.
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

}  // namespace pelka
