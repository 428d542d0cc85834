// Writing the data files whole (mode 0600), through "<name>.json.tmp" that is
// then moved over the real file. Every file has one process-wide writer lock, held around
// the temporary write and the move, so two writes of one file never interleave
// (config.json is written from the event loop and from tasks).
//
// Two fallback behaviours: the settings writer reports what failed, the list
// writers report nothing (the list stays in memory and the next write stores it).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelka {

// The path with its extension replaced by "json.tmp": config.json -> config.json.tmp.
std::filesystem::path temp_path_for(const std::filesystem::path& path);

// The writer lock of one file (the same mutex for every spelling of the path).
std::timed_mutex& file_writer_lock(const std::filesystem::path& path);

// For the program's end: from now on no write of a data file starts (a writer
// waits until the process is gone), and the writes already under way are waited
// for, at most `limit` in all. Answers whether every one of them finished. A
// write cut short by the end leaves its temporary file, never a half file.
// Called again, it answers true at once. Call it from one thread only.
bool close_data_files(std::chrono::milliseconds limit);

// Settings file: a folder that cannot be created is reported and nothing is
// written; a failed temporary write or move falls back to writing the file
// directly (after removing the temporary file), and only that write's error is
// reported, as the system's message ("Permission denied (os error 13)").
Result<void> write_settings_file(const std::filesystem::path& path, std::string_view text);
// As write_settings_file, with the text made by `make_text` while the file's
// writer lock is held: of two such writers, the one that takes its copy of the
// record later also writes later. A failure of `make_text` is answered as is.
Result<void> write_settings_file_with(const std::filesystem::path& path,
                                      const std::function<Result<std::string>()>& make_text);

// List files: the same road, every failure ignored. After a failed temporary
// write the temporary file is left as it is; after a failed move it is removed.
void write_list_file(const std::filesystem::path& path, std::string_view text);

// The whole file as bytes.
Result<std::string> read_file_text(const std::filesystem::path& path);

// Makes the data folder (created when missing) private: the folder 0700, and
// everything below it without the group's and the others' permission bits.
// Nothing is done to a folder that is a link or not ours.
void make_data_folder_private(const std::filesystem::path& dir);

// Removes the temporary files ("*.json.tmp") a write cut short left in `dir`;
// one that a running write still holds is kept.
void remove_stale_temp_files(const std::filesystem::path& dir);

// Tests replace the move step to exercise the fallback; an empty function
// restores the real rename. Not for program code.
using RenameFn = std::function<int(const char* from, const char* to)>;
void set_rename_for_testing(RenameFn fn);

}  // namespace pelka
