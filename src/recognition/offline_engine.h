// The offline engine: its folder in the data folder, and fetching the model and
// the whisper-cli program into it (digests checked, progress reported to the pages).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/state.h"
#include "recognition/settings.h"

namespace pelka {

inline constexpr const char* kEngineExeName = "whisper-cli";
inline constexpr const char* kModelFileName = "ggml-base.bin";
inline constexpr const char* kArchiveFileName = "whisper.zip";
inline constexpr const char* kDownloadUserAgent = "Pelka/0.1";

// data_dir()/"local" and the two files in it; nothing touches the file system.
// The engine the offline road runs may also be the system's (engine_search.h).
std::filesystem::path local_engine_dir();
std::filesystem::path local_engine_exe_path();
std::filesystem::path local_model_path();

// Every entry below `dir` that is not a folder, depth first in listing order.
std::vector<std::filesystem::path> list_files_recursive(const std::filesystem::path& dir);

// Downloads what is missing (the model also when its digest differs), unpacks and
// places the engine, sending "pelka://local-progress" as it goes. A build without
// an archive address downloads only the model, for the system's whisper-cli, and
// answers an error with the install hint when there is none. Answers
// "Offline režim připraven." or the error text for the page. Blocking.
Result<std::string> download_offline_engine(const AppHandle& app,
                                            const RecognitionSettings& s = recognition_settings());

// The page command: the same, for the command dispatcher.
Result<std::string> local_download(const AppHandle& app);

// Lower-case hex SHA-256 of a file's bytes; empty when the file cannot be read.
std::string file_sha256(const std::filesystem::path& path);

}  // namespace pelka
