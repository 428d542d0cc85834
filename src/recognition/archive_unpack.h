// Unpacking the offline engine's archive in-process (libarchive), refusing
// entries that would land outside the destination.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace pelka {

// Unpacks every entry of `archive` below `dest`, replacing files that exist.
// Absolute paths, ".." components and paths through symbolic links are refused.
Result<void> unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& dest);

}  // namespace pelka
