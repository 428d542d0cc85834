// Running the offline engine's command-line program on one WAV file.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace pelka {

// Runs `exe -m MODEL -l LANG -nt -otxt -f WAV -of WAV-without-extension` with no
// shell (the path as given, never looked up) and stdin from /dev/null, and answers
// the trimmed text of the ".txt" it writes (deleted once read; a missing or
// unreadable file is an empty text). With `libraries_beside`, LD_LIBRARY_PATH
// starts with the executable's folder (a downloaded engine); a system program
// gets the environment as it is. Blocks until the program ends.
// Fails "spawn whisper: {}" or "whisper exit code {}: {stderr}".
Result<std::string> run_whisper_cli(const std::filesystem::path& exe,
                                    const std::filesystem::path& model, const std::string& language,
                                    const std::filesystem::path& wav, bool libraries_beside = true);

}  // namespace pelka
