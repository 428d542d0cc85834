// Which whisper-cli program the offline engine runs: the one a download put in
// the engine folder, or, for a build without an archive to download, the
// system's own (from a package manager, or built and installed from whisper.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "recognition/settings.h"

namespace pelka {

struct OfflineEngine {
    std::filesystem::path exe;
    // The system's program: it finds its libraries the system's way, not beside it.
    bool system = false;
};

// The first runnable regular file named whisper-cli in an absolute PATH entry
// that lies outside the data folder, then in the install folders. Relative
// entries (the working directory among them) are never searched.
std::optional<std::filesystem::path> find_system_whisper_cli(
    const RecognitionSettings& s = recognition_settings());

// The engine folder's program when one is there; else, when this build has no
// archive address, the system's.
std::optional<OfflineEngine> find_offline_engine(
    const RecognitionSettings& s = recognition_settings());

// The folders find_system_whisper_cli looks in after PATH, as written in the
// settings ("~/.local/bin"), joined with ", " for messages.
std::string install_dirs_text(const RecognitionSettings& s = recognition_settings());

}  // namespace pelka
