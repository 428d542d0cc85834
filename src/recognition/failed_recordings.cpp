#include "recognition/failed_recordings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/paths.h"

namespace pelka {

namespace fs = std::filesystem;

fs::path failed_recordings_dir() {
    return data_dir() / "failed";
}

std::vector<fs::path> list_failed_recordings() {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(failed_recordings_dir(), ec);
    if (ec) return out;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (p.extension() == ".wav") out.push_back(p);
    }
    // fs::path compares component by component, each by its bytes.
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

uint64_t unix_seconds() {
    auto d = std::chrono::system_clock::now().time_since_epoch();
    auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

Error io_error(const std::string& what) {
    return Error(ErrorKind::Io, what + ": " + std::strerror(errno));
}

}  // namespace

Result<fs::path> keep_failed_recording(std::string_view wav) {
    const fs::path dir = failed_recordings_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return Error(ErrorKind::Io, ec.message());

    const std::string stem = std::to_string(unix_seconds());
    // A take of the same second gets the next number, so that the newest take
    // always sorts last (and is never the one trimmed away).
    int next = 0;
    for (const auto& p : list_failed_recordings()) {
        const std::string name = p.filename().string();
        if (name == stem + ".wav") next = std::max(next, 1);
        if (name.size() == stem.size() + 8 && name.compare(0, stem.size() + 1, stem + "_") == 0)
            next = std::max(next, std::atoi(name.c_str() + stem.size() + 1) + 1);
    }
    fs::path path;
    FILE* f = nullptr;
    // Created exclusively, so a name already taken is never overwritten, and
    // private: a take is the user's voice.
    for (int n = next; n < 1000 && !f; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d", n);
        path = dir / (stem + (n == 0 ? "" : suffix) + ".wav");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return io_error(path.string());
        if (fd >= 0) {
            f = ::fdopen(fd, "wb");
            if (!f) {
                Error e = io_error(path.string());
                ::close(fd);
                fs::remove(path, ec);
                return e;
            }
        }
    }
    if (!f) return Error(ErrorKind::Io, "no free name for a failed recording in " + dir.string());
    bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        Error e = io_error(path.string());
        fs::remove(path, ec);
        return e;
    }

    auto kept = list_failed_recordings();
    while (kept.size() > kMaxFailedRecordings) {
        fs::remove(kept.front(), ec);  // a failed deletion still drops the entry
        kept.erase(kept.begin());
    }
    return path;
}

}  // namespace pelka
