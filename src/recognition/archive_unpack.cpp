#include "recognition/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>

namespace pelka {

namespace {

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

Error archive_failure(archive* a) {
    const char* msg = archive_error_string(a);
    return Error(ErrorKind::Io, msg ? msg : "archive error");
}

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive_path,
                            const std::filesystem::path& dest) {
    std::unique_ptr<archive, ReaderFree> in(archive_read_new());
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return archive_failure(in.get());

    std::unique_ptr<archive, WriterFree> out(archive_write_disk_new());
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                       ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS |
                       ARCHIVE_EXTRACT_UNLINK);
    archive_write_disk_set_standard_lookup(out.get());

    for (;;) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return archive_failure(in.get());
        const char* name = archive_entry_pathname(entry);
        if (!name) return Error(ErrorKind::Io, "archive entry without a name");
        // The secure flags refuse ".." and absolute names before this join can matter.
        const std::string target = (dest / name).string();
        archive_entry_copy_pathname(entry, target.c_str());
        if (const char* hl = archive_entry_hardlink(entry)) {
            const std::string link = (dest / hl).string();
            archive_entry_copy_hardlink(entry, link.c_str());
        }
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
            return archive_failure(out.get());
        if (archive_entry_size(entry) > 0) {
            const void* buf;
            size_t size;
            la_int64_t offset;
            while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
                if (archive_write_data_block(out.get(), buf, size, offset) < ARCHIVE_WARN)
                    return archive_failure(out.get());
            }
            if (r != ARCHIVE_EOF) return archive_failure(in.get());
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return archive_failure(out.get());
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return archive_failure(out.get());
    return ok();
}

}  // namespace pelka
