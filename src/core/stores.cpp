/*
 * Defines the JSON record layouts for dictionary entries, snippets and history entries, and builds
 * their parse, save and compact-write functions on two generic helpers. The history rules live
 * here as well. Capacity depends on the privacy setting. Ids come from the clock plus a
 * process-wide counter. Words are counted by Unicode white space. record_history stores the last
 * text, reads privacy under the config lock, then prepends, trims and rewrites history.json under
 * the history lock.
 */
#include "core/stores.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <chrono>

#include "core/file_store.h"
#include "core/state.h"

namespace pelka {
namespace {

using json::text_field;
using json::u64_field;

// A JSON syntax error is returned as it is; otherwise read_list decides whether the value yields a
// list of R.
template <class R>
Result<std::vector<R>> parse_list(std::string_view text, const json::Record<R>& rec) {
    auto value = json::parse(text);
    if (!value) return value.take_error();
    return json::read_list(*value, rec);
}

// The list is rendered as pretty JSON and handed to write_list_file, whose outcome is not passed
// back to the caller.
template <class R>
void save_list(const std::filesystem::path& path, const std::vector<R>& list,
               const json::Record<R>& rec) {
    write_list_file(path, json::write_pretty(json::list_value(list, rec)));
}

// Whole seconds and nanoseconds since the epoch; a clock before 1970 counts as 0.
uint64_t unix_seconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    // A negative count would wrap when cast to unsigned, so it is clamped to 0 first.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
}

// Digits are prepended four bits at a time, so 0x1a3 goes "3", "a3", "1a3". Zero needs its own
// case, because the loop would leave the string empty.
template <class U>
std::string hex(U v) {
    static const char* digits = "0123456789abcdef";
    if (v == 0) return "0";
    std::string out;
    while (v != 0) {
        out.insert(out.begin(), digits[static_cast<unsigned>(v & 0xF)]);
        v >>= 4;
    }
    return out;
}

}  // namespace

const json::Record<DictEntry>& dict_entry_record() {
    // A function-local static, so the record is built once on first use and the same object is
    // returned afterwards.
    static const json::Record<DictEntry> r{
        "DictEntry",
        {
            text_field<DictEntry>("from", &DictEntry::from, ""),
            text_field<DictEntry>("to", &DictEntry::to, std::nullopt),
        }};
    return r;
}

const json::Record<Snippet>& snippet_record() {
    static const json::Record<Snippet> r{
        "Snippet",
        {
            text_field<Snippet>("trigger", &Snippet::trigger, std::nullopt),
            text_field<Snippet>("expansion", &Snippet::expansion, std::nullopt),
        }};
    return r;
}

// id is the one field here given "" as its third argument; load_history later replaces empty ids
// with fresh ones.
const json::Record<HistEntry>& hist_entry_record() {
    static const json::Record<HistEntry> r{
        "HistEntry",
        {
            text_field<HistEntry>("id", &HistEntry::id, ""),
            text_field<HistEntry>("text", &HistEntry::text, std::nullopt),
            u64_field<HistEntry>("ts", &HistEntry::ts, std::nullopt),
        }};
    return r;
}

Result<std::vector<DictEntry>> parse_dictionary(std::string_view text) {
    return parse_list(text, dict_entry_record());
}
Result<std::vector<Snippet>> parse_snippets(std::string_view text) {
    return parse_list(text, snippet_record());
}
Result<std::vector<HistEntry>> parse_history(std::string_view text) {
    return parse_list(text, hist_entry_record());
}

void save_dictionary_file(const std::filesystem::path& path, const std::vector<DictEntry>& list) {
    save_list(path, list, dict_entry_record());
}
void save_snippets_file(const std::filesystem::path& path, const std::vector<Snippet>& list) {
    save_list(path, list, snippet_record());
}
void save_history_file(const std::filesystem::path& path, const std::vector<HistEntry>& list) {
    save_list(path, list, hist_entry_record());
}

std::string write_dict_entries(const std::vector<DictEntry>& list) {
    return json::write_compact(json::list_value(list, dict_entry_record()));
}
std::string write_snippets(const std::vector<Snippet>& list) {
    return json::write_compact(json::list_value(list, snippet_record()));
}

// Any privacy value other than these two, including an empty or unknown one, keeps 200 entries.
size_t history_capacity(std::string_view privacy) {
    if (privacy == "minimal") return 3;
    if (privacy == "zero") return 0;
    return 200;
}

std::string new_history_id() {
    // Each fetch_add returns a distinct value, so two calls that read the same clock value still
    // get different ids.
    static std::atomic<uint64_t> counter{0};
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A negative count is clamped to 0 before widening to 128 bits, as in unix_seconds.
    unsigned __int128 count = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
    return format_history_id(count, counter.fetch_add(1, std::memory_order_relaxed));
}

// The two hex parts are joined with no separator: nanos 0x1f and counter 2 give "h1f2".
std::string format_history_id(unsigned __int128 nanos, uint64_t counter) {
    return "h" + hex(nanos) + hex(counter);
}

// A word is counted at each step from white space (or the start of a text) into a non-white-space
// code point. Invalid UTF-8 yields c < 0, which counts as non-space, so "a  b" gives 2 and a lone
// bad byte gives 1.
uint64_t count_history_words(const std::vector<HistEntry>& list) {
    uint64_t words = 0;
    for (const auto& e : list) {
        const auto* s = reinterpret_cast<const uint8_t*>(e.text.data());
        const int32_t len = static_cast<int32_t>(e.text.size());
        int32_t i = 0;
        bool in_word = false;
        while (i < len) {
            UChar32 c;
            U8_NEXT(s, i, len, c);
            bool space = c >= 0 && u_isUWhiteSpace(c);
            if (!space && !in_word) ++words;
            in_word = !space;
        }
    }
    return words;
}

void record_history(const AppHandle& app, const std::string& text) {
    if (!app.state) return;
    PelkaState& st = *app.state;
    {
        // The last text is kept even when the privacy setting stores no history.
        std::lock_guard lk(st.last_text->mutex);
        st.last_text->value = text;
    }
    // Privacy is copied out so the config lock is released before the history lock is taken; this
    // function never holds both.
    std::string privacy;
    {
        std::lock_guard lk(st.config->mutex);
        privacy = st.config->value.privacy;
    }
    const size_t limit = history_capacity(privacy);
    const uint64_t now = unix_seconds();

    // The history lock stays held over the write so two recordings never
    // interleave their writes of history.json.
    std::lock_guard lk(st.history->mutex);
    auto& list = st.history->value;
    // With zero capacity the list is emptied, and the empty list is still written below, so
    // history.json loses its stored entries too.
    if (limit == 0) {
        list.clear();
    } else {
        // The newest entry goes first and the oldest are cut off: with limit 3 and three stored
        // entries, the insert makes four and resize drops the last.
        list.insert(list.begin(), HistEntry{new_history_id(), text, now});
        if (list.size() > limit) list.resize(limit);
    }
    save_history_file(st.history_path, list);
}

}  // namespace pelka
