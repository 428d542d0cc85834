/*
 * Computes the home section's usage figures from the history list and the dictionary's size.
 * command_get_stats locks the history, briefly locks the dictionary to count its entries, then
 * hands both and the current Unix time to local_stats. local_stats counts each entry's words with
 * word_count, sums them overall and within the month window, and fills last, day_streak and
 * avg_wpm only for a non-empty history. local_stats_value turns the result into the JSON object
 * that value_answer sends back.
 */
#include "shell/stats_commands.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/text.h"
#include "shell/command_answers.h"

namespace pelka {

namespace {

// Clamps a clock set before the epoch (a negative count) to 0, so the unsigned arithmetic in
// callers never wraps.
uint64_t unix_now() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

// Counts consecutive whole-day buckets holding at least one entry, ending today, or ending
// yesterday when today has none yet. Example: entries on days 100, 99 and 97 give 2 when now is in
// day 100, and also 2 in day 101 (the count starts at 100), but 0 in day 102.
uint32_t day_streak(const std::vector<HistEntry>& history, uint64_t now) {
    std::set<uint64_t> days;
    for (const auto& e : history) days.insert(e.ts / kSecondsPerDay);
    uint64_t day = now / kSecondsPerDay;
    if (!days.count(day)) {
        if (day == 0) return 0;  // no yesterday before the epoch
        --day;
    }
    uint32_t streak = 0;
    while (days.count(day)) {
        ++streak;
        // Stops at day 0 so the unsigned decrement cannot wrap.
        if (day == 0) break;
        --day;
    }
    return streak;
}

// Assumes each dictation lasted average/50 seconds, held to 3..10 s, and clamps the rate to
// 80..220 words per minute. Example: 40 words in 4 dictations give an average of 10, 0.2 s raised
// to 3 s, and 10/3*60 = 200. dictations must be above 0.
uint32_t speaking_rate(uint64_t words, uint64_t dictations) {
    const double average = static_cast<double>(words) / static_cast<double>(dictations);
    const double seconds = std::min(std::max(average / 50.0, 3.0), 10.0);
    const double rate = std::max(std::min(average / seconds * 60.0, 220.0), 80.0);
    return static_cast<uint32_t>(rate);
}

}  // namespace

// Counts each step from white space, or the start, into a non-space character; next_char advances
// pos itself. Example: "  ab  c" gives 2, and an empty or all-space text gives 0.
uint64_t word_count(std::string_view s) {
    uint64_t count = 0;
    bool in_word = false;
    size_t pos = 0;
    while (pos < s.size()) {
        const bool space = text::is_white_space(text::next_char(s, pos));
        if (!space && !in_word) ++count;
        in_word = !space;
    }
    return count;
}

LocalStats local_stats(const std::vector<HistEntry>& history, uint64_t terms, uint64_t now) {
    LocalStats s;
    s.terms = terms;
    s.dictations = history.size();
    // Start of the 30-day window, held at 0 when now is smaller than the window; entries stamped
    // at or after it count for the month.
    const uint64_t threshold = now > kMonthWindowSeconds ? now - kMonthWindowSeconds : 0;
    for (const auto& e : history) {
        const uint64_t words = word_count(e.text);
        s.words += words;
        if (e.ts >= threshold) {
            ++s.dictations_month;
            s.words_month += words;
        }
    }
    // An empty history stops here with last empty and the streak and rate at 0, which also keeps
    // speaking_rate from dividing by zero dictations.
    if (history.empty()) return s;
    s.last = history.front().text;
    s.day_streak = day_streak(history, now);
    s.avg_wpm = speaking_rate(s.words, s.dictations);
    return s;
}

json::Value local_stats_value(const LocalStats& s) {
    json::Value v = json::Value::object();  // a free object: keys written in byte order
    v.set("avg_wpm", json::Value::uinteger(s.avg_wpm));
    v.set("day_streak", json::Value::uinteger(s.day_streak));
    v.set("dictations", json::Value::uinteger(s.dictations));
    v.set("dictations_month", json::Value::uinteger(s.dictations_month));
    v.set("last", json::Value::string(s.last));
    v.set("terms", json::Value::uinteger(s.terms));
    v.set("words", json::Value::uinteger(s.words));
    v.set("words_month", json::Value::uinteger(s.words_month));
    return v;
}

Result<std::string> command_get_stats(const AppHandle& app, const json::Value&) {
    auto& history = *app.state->history;
    // The history lock stays held for the whole computation, and the dictionary lock is nested
    // inside it only long enough to read the count.
    std::lock_guard lk(history.mutex);
    uint64_t terms = 0;
    {
        std::lock_guard dl(app.state->dictionary->mutex);
        terms = app.state->dictionary->value.size();
    }
    return value_answer(local_stats_value(local_stats(history.value, terms, unix_now())));
}

}  // namespace pelka
