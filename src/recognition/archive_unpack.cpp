/*
 * Unpacks an archive of any format and compression libarchive reads into a destination folder,
 * entry by entry. The first entry that breaks a rule stops the whole run: a name outside the
 * folder, a path through a symbolic link below it, a hard link, a link to anything but a sibling,
 * too many entries or bytes, or, when asked, a special file. Both entry points open a reader and
 * share unpack_entries, and one byte budget covers every file. Entries written before a refusal
 * stay on disk.
 */
#include "recognition/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace pelka {

namespace fs = std::filesystem;

namespace {

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Uses the library's message for the last failure on `a`, or a fixed text when it has none.
Error archive_failure(archive* a) {
    const char* msg = archive_error_string(a);
    return Error(ErrorKind::Io, msg ? msg : "archive error");
}

// A name inside the destination: relative, without "..". "." and "./" name the
// destination itself and come back empty.
std::optional<fs::path> safe_relative(std::string_view name) {
    // An empty name is refused. "./" is not empty and comes back as an empty path.
    if (name.empty()) return std::nullopt;
    fs::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
    fs::path out;
    // Each part is judged alone: "a/./b/" gives "a/b", while "a/../a/b" is refused even though it
    // would stay inside.
    for (const auto& part : p) {
        if (part == "..") return std::nullopt;
        if (part == "." || part.empty()) continue;
        out /= part;
    }
    return out;
}

// Refuses to write through a symbolic link below the destination, so an entry
// cannot redirect a later one outside of it.
Result<void> no_links_below(const fs::path& dest, const fs::path& rel) {
    fs::path at = dest;
    fs::path parent = rel.parent_path();
    // Only the folders above the entry are checked, from the destination down. A part that does
    // not exist yet is no link and passes; it is created later as a folder.
    for (const auto& part : parent) {
        at /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec)))
            return Error(ErrorKind::Io, "Cannot extract through symlink " + at.string());
    }
    return ok();
}

Error over_budget() {
    return Error(ErrorKind::Io, "The archive unpacks to more than its size limit");
}

// Takes `bytes` from what the unpacking may still write.
bool charge(uint64_t& budget, uint64_t bytes) {
    // Example: a budget of 100 and 30 bytes leave 70; 150 bytes answer false and leave the budget
    // at 100.
    if (bytes > budget) return false;
    budget -= bytes;
    return true;
}

// A file is charged with the size its entry declares before anything is written
// (a sparse entry declares far more than its data), and with any extent its
// data reaches past that.
Result<void> write_file(archive* in, archive_entry* entry, const fs::path& target, mode_t mode,
                        uint64_t& budget) {
    uint64_t charged = 0;
    // A negative declared size is refused. With no declared size, nothing is charged until data
    // arrives.
    if (archive_entry_size_is_set(entry)) {
        const la_int64_t declared = archive_entry_size(entry);
        if (declared < 0 || !charge(budget, static_cast<uint64_t>(declared))) return over_budget();
        charged = static_cast<uint64_t>(declared);
    }
    std::error_code ec;
    // A non-empty folder of that name stays, and the open below then fails.
    fs::remove(target, ec);  // replace whatever is there, also a link
    int fd =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) return Error(ErrorKind::Io, target.string() + ": " + std::strerror(errno));
    const void* buf;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(in, &buf, &size, &offset)) == ARCHIVE_OK) {
        // Only the part of a block past what is already charged comes out of the budget. Example:
        // with 1000 declared, a 100-byte block at offset 4000 ends at 4100 and charges 3100 more.
        const uint64_t end = static_cast<uint64_t>(offset) + size;
        if (offset < 0 || (end > charged && !charge(budget, end - charged))) {
            ::close(fd);
            return over_budget();
        }
        charged = std::max(charged, end);
        const char* p = static_cast<const char*>(buf);
        // pwrite may write less than asked or be interrupted, so the loop resumes at the advanced
        // offset until the whole block is written.
        while (size > 0) {
            ssize_t n = ::pwrite(fd, p, size, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                Error e(ErrorKind::Io, target.string() + ": " + std::strerror(errno));
                ::close(fd);
                return e;
            }
            p += n;
            size -= static_cast<size_t>(n);
            offset += n;
        }
    }
    if (r != ARCHIVE_EOF) {
        Error e = archive_failure(in);
        ::close(fd);
        return e;
    }
    // A hole at the end of a sparse file has no data block to write it.
    if (::ftruncate(fd, static_cast<off_t>(charged)) != 0) {
        Error e(ErrorKind::Io, target.string() + ": " + std::strerror(errno));
        ::close(fd);
        return e;
    }
    if (::close(fd) != 0)
        return Error(ErrorKind::Io, target.string() + ": " + std::strerror(errno));
    return ok();
}

Result<void> unpack_entries(archive* a, const fs::path& dest, const UnpackLimits& limits) {
    // Budget and entry count start afresh for each archive. A max_entries of 0 refuses the first
    // entry.
    uint64_t budget = limits.max_bytes;
    size_t entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings from the library pass; only failures stop the unpacking.
        if (r < ARCHIVE_WARN) return archive_failure(a);
        if (++entries > limits.max_entries)
            return Error(ErrorKind::Io, "The archive holds more entries than allowed");
        const char* name = archive_entry_pathname(entry);
        auto rel = safe_relative(name ? name : "");
        if (!rel)
            return Error(ErrorKind::Io,
                         std::string("Path is outside the folder: ") + (name ? name : ""));
        const auto type = archive_entry_filetype(entry);
        // "./" (what "tar -C dir ." writes first) is the destination folder itself;
        // no other kind of entry may stand for it.
        if (rel->empty() && type != AE_IFDIR)
            return Error(ErrorKind::Io, std::string("Path is outside the folder: ") + name);
        // Checked before any folder is created for this entry.
        if (auto links = no_links_below(dest, *rel); !links.ok()) return links;
        const fs::path target = rel->empty() ? dest : dest / *rel;
        std::error_code ec;
        switch (type) {
            case AE_IFDIR:
                fs::create_directories(target, ec);
                if (ec) return Error(ErrorKind::Io, target.string() + ": " + ec.message());
                break;
            case AE_IFREG: {
                if (archive_entry_hardlink(entry))
                    return Error(ErrorKind::Io, std::string("Hard link in the archive: ") + name);
                fs::create_directories(target.parent_path(), ec);
                if (ec) return Error(ErrorKind::Io, target.string() + ": " + ec.message());
                // 0600 is added so the owner can always read and rewrite what was unpacked.
                if (auto w = write_file(a, entry, target, archive_entry_perm(entry) | 0600, budget);
                    !w.ok())
                    return w;
                break;
            }
            case AE_IFLNK: {
                // Library version links ("libx.so" -> "libx.so.1") stay inside the folder.
                const char* to = archive_entry_symlink(entry);
                auto link_rel = safe_relative(to ? to : "");
                // The link must name a sibling: "libx.so.1" passes, while "../x", "sub/x", "/x"
                // and an empty target are refused.
                if (!link_rel || link_rel->empty() || link_rel->has_parent_path())
                    return Error(ErrorKind::Io,
                                 std::string("Link leads outside its folder: ") + name);
                fs::create_directories(target.parent_path(), ec);
                // A file or link already of that name is removed first, since creating a link over
                // it fails.
                fs::remove(target, ec);
                fs::create_symlink(*link_rel, target, ec);
                if (ec) return Error(ErrorKind::Io, target.string() + ": " + ec.message());
                break;
            }
            default:
                // Devices, pipes and the like have no place in an archive of ours.
                if (limits.refuse_special_files)
                    return Error(ErrorKind::Io,
                                 std::string("Special file in the archive: ") + name);
                // With the check off, such an entry is skipped and nothing is created for it.
                break;
        }
    }
    return ok();
}

}  // namespace

Result<void> unpack_archive(const fs::path& archive_path, const fs::path& dest,
                            const UnpackLimits& limits) {
    std::unique_ptr<archive, ReaderFree> in(archive_read_new());
    // Every format and filter is enabled, so the caller need not know how the archive was packed;
    // 64 KiB is the read block size.
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return archive_failure(in.get());
    return unpack_entries(in.get(), dest, limits);
}

Result<void> unpack_archive_fd(int fd, const fs::path& dest, const UnpackLimits& limits) {
    // Rewinds first so that a descriptor just written to is read from its start. A descriptor that
    // cannot seek, such as a pipe, fails here.
    if (::lseek(fd, 0, SEEK_SET) != 0) return Error(ErrorKind::Io, std::strerror(errno));
    std::unique_ptr<archive, ReaderFree> in(archive_read_new());
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK)
        return archive_failure(in.get());
    return unpack_entries(in.get(), dest, limits);
}

}  // namespace pelka
