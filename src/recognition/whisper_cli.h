// Running the offline engine's command-line program on one WAV file.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace pelka {

// Runs `exe -m MODEL -l LANG -nt -otxt -f WAV -of WAV-without-extension` with no
// shell, stdin from /dev/null and LD_LIBRARY_PATH set to the executable's folder,
// and answers the trimmed text of the ".txt" it writes (deleted once read; a
// missing or unreadable file is an empty text). Blocks until the program ends.
// Fails "spawn whisper: {}" or "whisper exit code {}: {stderr}".
Result<std::string> run_whisper_cli(const std::filesystem::path& exe,
                                    const std::filesystem::path& model, const std::string& language,
                                    const std::filesystem::path& wav);

}  // namespace pelka
