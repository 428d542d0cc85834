// The dictionary, snippets and history: records, list files and history rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace pelka {

struct DictEntry {
    std::string from;
    std::string to;
    friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

struct Snippet {
    std::string trigger;
    std::string expansion;
    friend bool operator==(const Snippet&, const Snippet&) = default;
};

struct HistEntry {
    std::string id;
    std::string text;
    uint64_t ts = 0;
    friend bool operator==(const HistEntry&, const HistEntry&) = default;
};

const json::Record<DictEntry>& dict_entry_record();
const json::Record<Snippet>& snippet_record();
const json::Record<HistEntry>& hist_entry_record();

// Reading a stored list file's text; any bad record fails the whole list.
Result<std::vector<DictEntry>> parse_dictionary(std::string_view text);
Result<std::vector<Snippet>> parse_snippets(std::string_view text);
Result<std::vector<HistEntry>> parse_history(std::string_view text);

// The list writers report nothing (see the store conventions).
void save_dictionary_file(const std::filesystem::path& path, const std::vector<DictEntry>& list);
void save_snippets_file(const std::filesystem::path& path, const std::vector<Snippet>& list);
void save_history_file(const std::filesystem::path& path, const std::vector<HistEntry>& list);

std::string write_dict_entries(const std::vector<DictEntry>& list);
std::string write_snippets(const std::vector<Snippet>& list);

size_t history_capacity(std::string_view privacy);
// "h", the nanoseconds since the epoch and the process-wide counter, both in
// lower-case hexadecimal without leading zeros.
std::string new_history_id();
std::string format_history_id(unsigned __int128 nanos, uint64_t counter);
uint64_t count_history_words(const std::vector<HistEntry>& list);

struct AppHandle;
void record_history(const AppHandle& app, const std::string& text);

}  // namespace pelka
