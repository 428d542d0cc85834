// Unpacking the offline engine's archive in-process (libarchive), refusing
// entries that would land outside the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include "base/result.h"

namespace pelka {

// Bounds of an unpacking: the bytes of the files in all (each file counted at
// the size its entry declares, or as far as its data reaches if that is more,
// so a sparse entry counts whole), the number of entries, and
// whether an entry that is no folder, file or link (a device, a pipe) fails it
// or is skipped.
struct UnpackLimits {
    uint64_t max_bytes = std::numeric_limits<uint64_t>::max();
    size_t max_entries = std::numeric_limits<size_t>::max();
    bool refuse_special_files = false;
};

// Unpacks the folders, files and same-folder links of `archive` below `dest`,
// replacing files that exist. An absolute name, a ".." component, a hard link, a
// link leading elsewhere, a path through a link or going past a limit fails the
// whole unpacking.
Result<void> unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                            const UnpackLimits& limits = {});
// The same from an open file (read from its start), so what is unpacked is
// exactly the file the caller checked.
Result<void> unpack_archive_fd(int fd, const std::filesystem::path& dest,
                               const UnpackLimits& limits = {});

}  // namespace pelka
