// Local statistics over the kept history.
#include <gtest/gtest.h>

#include "shell/stats_commands.h"
#include "test_app.h"

namespace pelka {
namespace {

constexpr uint64_t kDay = 86'400;
// Day 20000 is today; entries stamped kNow fall one hour into it.
constexpr uint64_t kNow = 20'000 * kDay + 3'600;  // one hour into day 20000

// Every entry gets "h" as its first field; only text and stamp vary.
std::vector<HistEntry> entries(std::initializer_list<std::pair<uint64_t, const char*>> list) {
    std::vector<HistEntry> out;
    for (auto& [ts, text] : list) out.push_back({"h", text, ts});
    return out;
}

TEST(LocalStats, EmptyHistoryStillCountsTerms) {
    auto s = local_stats({}, 7, kNow);
    EXPECT_EQ(
        json::write_compact(local_stats_value(s)),
        R"({"avg_wpm":0,"day_streak":0,"dictations":0,"dictations_month":0,"last":"","terms":7,"words":0,"words_month":0})");
}

TEST(LocalStats, MonthWindowEdges) {
    // The month window is 2,592,000 s (30 days): an entry exactly that old counts, one a second
    // older does not, and the future one counts, giving 2 dictations and 2 + 1 = 3 words, against
    // 6 words in all.
    auto s = local_stats(
        entries({{kNow - 2'592'000, "a b"}, {kNow - 2'592'001, "c d e"}, {kNow + 500, "f"}}), 0,
        kNow);
    EXPECT_EQ(s.dictations, 3u);
    EXPECT_EQ(s.words, 6u);
    EXPECT_EQ(s.dictations_month, 2u);  // the future entry counts in the window
    EXPECT_EQ(s.words_month, 3u);
    // last is the first entry of the list, not the one with the newest stamp.
    EXPECT_EQ(s.last, "a b");
}

// Today or yesterday starts a streak; a gap stops it, several entries on one day count once, and a
// stamp after now starts nothing.
TEST(LocalStats, DayStreak) {
    struct Case {
        std::vector<uint64_t> stamps;
        uint32_t want;
    } cases[] = {
        {{kNow}, 1},
        {{kNow - kDay}, 1},
        {{kNow - 2 * kDay}, 0},
        {{kNow, kNow - kDay, kNow - 3 * kDay}, 2},
        {{kNow, kNow - 60, kNow - kDay, kNow - kDay - 60, kNow - 2 * kDay}, 3},
        {{kNow + kDay}, 0},  // tomorrow (clock moved back) is not today
    };
    for (auto& c : cases) {
        std::vector<HistEntry> h;
        for (auto ts : c.stamps) h.push_back({"h", "x", ts});
        EXPECT_EQ(local_stats(h, 0, kNow).day_streak, c.want);
    }
}

// Five words give 100 and ten give 200; two words still give 80 and forty or three hundred words
// give at most 220.
TEST(LocalStats, SpeakingRate) {
    struct Case {
        std::vector<const char*> texts;
        uint32_t want;
    } cases[] = {
        {{"a b c d e"}, 100},
        {{"a b"}, 80},
        {{"a b c d"}, 80},
        {{"a b c d e f g h i j"}, 200},
        {{"a b c d e", "a b c d e f g h i j"}, 150},
    };
    for (auto& c : cases) {
        std::vector<HistEntry> h;
        for (auto t : c.texts) h.push_back({"h", t, kNow});
        EXPECT_EQ(local_stats(h, 0, kNow).avg_wpm, c.want) << c.texts[0];
    }
    std::string forty, three_hundred;
    for (int i = 0; i < 40; ++i) forty += "slovo ";
    for (int i = 0; i < 300; ++i) three_hundred += "slovo ";
    EXPECT_EQ(local_stats({{"h", forty, kNow}}, 0, kNow).avg_wpm, 220u);
    EXPECT_EQ(local_stats({{"h", three_hundred, kNow}}, 0, kNow).avg_wpm, 220u);
}

// Any Unicode white space separates words, including no-break and em spaces; punctuation does not,
// so "čau,svět" is one word.
TEST(LocalStats, WordsAreRunsBetweenUnicodeWhiteSpace) {
    EXPECT_EQ(word_count(""), 0u);
    EXPECT_EQ(word_count(" \t\n "), 0u);
    EXPECT_EQ(word_count("a\u00a0b\u2003c  d"), 4u);
    EXPECT_EQ(word_count("čau,svět !"), 2u);
    // A blank dictation is still counted, with zero words.
    auto s = local_stats(entries({{kNow, "   "}}), 0, kNow);
    EXPECT_EQ(s.dictations, 1u);
    EXPECT_EQ(s.words, 0u);
}

// A clock at (or before) the epoch must not wrap the window or the streak.
TEST(LocalStats, ClockAtZeroSaturates) {
    // With now at 0 both entries fall in the window, 2 + 1 = 3 words, and the entry at 0 is today.
    auto s = local_stats(entries({{0, "a b"}, {5 * kDay, "c"}}), 0, 0);
    EXPECT_EQ(s.dictations_month, 2u);
    EXPECT_EQ(s.words_month, 3u);
    EXPECT_EQ(s.day_streak, 1u);
    auto none_today = local_stats(entries({{5 * kDay, "c"}}), 0, 0);
    EXPECT_EQ(none_today.day_streak, 0u);
}

// terms comes from the dictionary size; the history entry at stamp 0 is long past, so the streak
// is 0 and two words give 80.
TEST(GetStats, AnswersFromTheSharedLists) {
    testing::TestApp t;
    t.set_dictionary({{"a", "b"}, {"c", "d"}});
    t.set_history({{"h1", "jedna dva", 0}});
    auto r = command_get_stats(t.app, json::Value::object());
    ASSERT_TRUE(r.ok());
    auto v = json::parse(*r).value();
    EXPECT_EQ(v.find("terms")->u, 2u);
    EXPECT_EQ(v.find("words")->u, 2u);
    EXPECT_EQ(v.find("last")->s, "jedna dva");
    EXPECT_EQ(r->rfind(R"({"avg_wpm":80,"day_streak":0,"dictations":1,)", 0), 0u) << *r;
}

}  // namespace
}  // namespace pelka
