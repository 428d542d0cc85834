// Local usage figures for the home section, computed on request from the kept
// history and the dictionary.
//
// Thread safety: run on the event-loop thread; holds the history lock while it
// computes and the dictionary lock inside it only to count the entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

inline constexpr uint64_t kSecondsPerDay = 86'400;
inline constexpr uint64_t kMonthWindowSeconds = 30 * kSecondsPerDay;

struct LocalStats {
    uint32_t avg_wpm = 0;
    uint32_t day_streak = 0;
    uint64_t dictations = 0;
    uint64_t dictations_month = 0;
    std::string last;
    uint64_t terms = 0;
    uint64_t words = 0;
    uint64_t words_month = 0;
};

// `now` in Unix seconds; every subtraction from it stops at 0.
LocalStats local_stats(const std::vector<HistEntry>& history, uint64_t terms, uint64_t now);
// The answer object, keys in byte order.
json::Value local_stats_value(const LocalStats& s);
// Words of a text: maximal runs of characters that are not Unicode White_Space.
uint64_t word_count(std::string_view text);

Result<std::string> command_get_stats(const AppHandle& app, const json::Value& args);

}  // namespace pelka
