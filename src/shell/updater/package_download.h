// Downloading the update package into a file of the staging folder, with its
// BLAKE2b-512 computed on the way, its size capped and its announced length
// checked. The file stays open, so the bytes that were checked are the bytes
// that get unpacked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/http.h"
#include "shell/updater/minisign.h"
#include "shell/updater/update_limits.h"

namespace pelka::updater {

// An open file descriptor, closed when it goes.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    OwnedFd& operator=(OwnedFd&& o) noexcept;
    ~OwnedFd();
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

struct DownloadedPackage {
    OwnedFd file;
    uint64_t size = 0;
    Blake2b512 digest{};
};

// What the download reports: once its announced length (absent when the
// server announces none) before the first piece, then each piece's length.
struct DownloadProgress {
    std::function<void(std::optional<uint64_t> content_length)> started;
    std::function<void(uint64_t chunk_length)> chunk;
};

// GETs `url` into a new file `dest` (created exclusively, mode 0600). Fails on
// a status other than 2xx, on more than `limits.package_bytes`, and when the
// length that arrived differs from the announced one.
Result<DownloadedPackage> download_package(const HttpClient& client, const std::string& url,
                                           const std::filesystem::path& dest,
                                           const UpdateLimits& limits,
                                           const DownloadProgress& progress);

// GETs a small text (the release record) of at most `max_bytes`.
struct SmallReply {
    long status = 0;
    std::string body;
};
Result<SmallReply> fetch_small(const HttpClient& client, const std::string& url, size_t max_bytes,
                               std::chrono::milliseconds timeout,
                               std::chrono::milliseconds connect_timeout);

// The whole of a downloaded file, mapped into memory for as long as it lives.
class MappedFile {
  public:
    static Result<MappedFile> map(int fd, uint64_t size);
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();
    std::string_view bytes() const;

  private:
    MappedFile(void* p, size_t n) : data_(p), size_(n) {}
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pelka::updater
