/*
 * Fetches update data through the shared HttpClient. download_package streams the package into a
 * newly created file, hashing each piece and enforcing the size cap, while fetch_small collects a
 * capped reply body in memory. Both hand client.download a sink lambda that returns false to
 * abort; the reason is stored in a local and reported ahead of the client's own failure. OwnedFd
 * keeps the package file open inside the result, so a MappedFile can later map the same file whose
 * bytes were hashed.
 */
#include "shell/updater/package_download.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelka::updater {

namespace {

// A write may accept only part of the bytes, so the loop continues with the remainder. EINTR
// retries, and any other error fails with errno's text.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error(ErrorKind::Io,
                         std::string("cannot write the package: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

std::string status_error(long status) {
    return "the update server answered HTTP " + std::to_string(status);
}

}  // namespace

// The self check stops a self-move from closing the very descriptor it is about to keep.
OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

Result<DownloadedPackage> download_package(const HttpClient& client, const std::string& url,
                                           const std::filesystem::path& dest,
                                           const UpdateLimits& limits,
                                           const DownloadProgress& progress) {
    DownloadedPackage pkg;
    // O_EXCL fails if dest already exists, and O_NOFOLLOW refuses a symlink as the last path
    // component.
    pkg.file =
        OwnedFd(::open(dest.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (pkg.file.get() < 0)
        return Error(ErrorKind::Io, dest.string() + ": " + std::strerror(errno));

    Blake2bHasher hasher;
    bool started = false;
    uint64_t announced = 0;
    std::optional<Error> stop;
    // The first piece fixes the announced length and fires progress.started exactly once; a total
    // of 0 is reported as unknown.
    auto start_once = [&](uint64_t total) {
        if (started) return;
        started = true;
        announced = total;
        if (progress.started)
            progress.started(total > 0 ? std::optional<uint64_t>(total) : std::nullopt);
    };

    HttpRequest req;
    req.url = url;
    req.timeout = limits.download_timeout;
    req.connect_timeout = limits.connect_timeout;
    long status = 0;
    auto reply = client.download(req, [&](std::string_view chunk, uint64_t total) {
        // An announced length above the cap stops the download before any byte is written.
        if (total > limits.package_bytes) {
            stop = Error("the update package is larger than " +
                         std::to_string(limits.package_bytes) + " bytes");
            return false;
        }
        start_once(total);
        // pkg.size never exceeds the cap, so the subtraction cannot wrap. With 10 bytes of room
        // left, a 20-byte piece stops the download.
        if (chunk.size() > limits.package_bytes - pkg.size) {
            stop = Error("the update package is larger than " +
                         std::to_string(limits.package_bytes) + " bytes");
            return false;
        }
        if (auto w = write_all(pkg.file.get(), chunk); !w) {
            stop = w.take_error();
            return false;
        }
        hasher.update(chunk);
        pkg.size += chunk.size();
        if (progress.chunk) progress.chunk(chunk.size());
        return true;
    });
    // The sink's own reason is checked before the reply, because aborting from the sink may also
    // leave the reply failed and the stored reason is more specific.
    if (stop) return *stop;
    if (!reply) return reply.take_error();
    status = reply->status;
    if (!reply->success()) return Error(ErrorKind::Status, status_error(status));
    start_once(0);  // an empty body never reached the sink
    // Only a nonzero announced length is checked: 1000 announced with 990 arrived fails, while
    // with no announcement any size under the cap is accepted.
    if (announced > 0 && announced != pkg.size) {
        return Error(ErrorKind::Body, "the update package has " + std::to_string(pkg.size) +
                                          " bytes instead of the announced " +
                                          std::to_string(announced));
    }
    // The file is flushed before the digest is handed out, and a failed flush fails the whole
    // download.
    if (::fsync(pkg.file.get()) != 0)
        return Error(ErrorKind::Io,
                     std::string("cannot write the package: ") + std::strerror(errno));
    pkg.digest = hasher.finish();
    return pkg;
}

// Unlike download_package, a non-2xx status is not an error here; the status is returned in the
// reply for the caller to judge.
Result<SmallReply> fetch_small(const HttpClient& client, const std::string& url, size_t max_bytes,
                               std::chrono::milliseconds timeout,
                               std::chrono::milliseconds connect_timeout) {
    HttpRequest req;
    req.url = url;
    req.headers.emplace_back("accept", "application/json");
    req.timeout = timeout;
    req.connect_timeout = connect_timeout;
    SmallReply out;
    bool too_big = false;
    auto reply = client.download(req, [&](std::string_view chunk, uint64_t total) {
        // Both the announced length and the growing body are held to max_bytes, and the
        // subtraction cannot wrap because the body never exceeds max_bytes.
        if (total > max_bytes || chunk.size() > max_bytes - out.body.size()) {
            too_big = true;
            return false;
        }
        out.body.append(chunk);
        return true;
    });
    // too_big is checked first, because aborting from the sink may also leave the reply failed.
    if (too_big)
        return Error(ErrorKind::Body,
                     "the release record is larger than " + std::to_string(max_bytes) + " bytes");
    if (!reply) return reply.take_error();
    out.status = reply->status;
    return out;
}

Result<MappedFile> MappedFile::map(int fd, uint64_t size) {
    // mmap rejects a zero length, so an empty package maps to nothing and bytes() then returns an
    // empty view.
    if (size == 0) return MappedFile(nullptr, 0);
    // This is a read-only private mapping of the file from offset 0, and its length is the size
    // passed in rather than one read from the file.
    void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return Error(ErrorKind::Io,
                     std::string("cannot read the package: ") + std::strerror(errno));
    return MappedFile(p, static_cast<size_t>(size));
}

// The moved-from object is emptied so that only one destructor unmaps the region.
MappedFile::MappedFile(MappedFile&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

std::string_view MappedFile::bytes() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), size_) : std::string_view();
}

}  // namespace pelka::updater
