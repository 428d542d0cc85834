// Unpacking the offline engine's archive in-process (libarchive), refusing
// entries that would land outside the destination.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace pelka {

// Unpacks the folders, files and same-folder links of `archive` below `dest`,
// replacing files that exist. An absolute name, a ".." component, a hard link, a
// link leading elsewhere or a path through a link fails the whole unpacking.
Result<void> unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& dest);

}  // namespace pelka
