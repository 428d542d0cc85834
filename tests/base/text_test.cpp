#include "base/text.h"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/utf16.h>

#include <iterator>
#include <random>
#include <string>

namespace pelka::text {
namespace {

TEST(Utf8, ValidityAndRepair) {
    struct Case {
        std::string in;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"", true, ""},
        {"příliš žluťoučký kůň", true, "příliš žluťoučký kůň"},
        {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},  // U+FFFD itself is valid
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},                                                            // stray byte
        {"\xC5", false, "\xEF\xBF\xBD"},                                  // truncated at the end
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(to_valid_utf8(c.in), c.repaired) << c.in;
    }
}

TEST(Utf8, CountsCharactersNotBytes) {
    EXPECT_EQ(char_count("kůň"), 3u);
    EXPECT_EQ(char_count("😀a"), 2u);
    EXPECT_EQ(char_count("a\xFF"), 2u);
    EXPECT_EQ(decode("čx"), U"čx");
    EXPECT_EQ(encode(U"Žluť😀"), "Žluť😀");
}

TEST(WordChar, Classes) {
    struct Case {
        char32_t c;
        bool word;
    };
    const Case cases[] = {
        {U'a', true},  {U'Z', true},  {U'7', true},   {U'ř', true},    {U'Ž', true},
        {U'ß', true},  {U'ж', true},  {U'字', true},  {U'½', true},    {U'٣', true},
        {U'Ⅻ', true},  {U'_', false}, {U'\'', false}, {U'-', false},   {U' ', false},
        {U'€', false}, {U'…', false}, {U'😀', false},  {0xFFFD, false}, {U'\u00A0', false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_word_char(c.c), c.word) << uint32_t(c.c);
}

TEST(Trim, WhiteSpacePropertyOnly) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  ahoj \t\n", "ahoj"},
        {"\u00A0\u2003ahoj\u3000", "ahoj"},  // no-break, em and ideographic spaces
        {"\u200Bahoj", "\u200Bahoj"},        // zero-width space is not White_Space
        {" a b ", "a b"},
        {" \u2029 ", ""},
        {"", ""},
        {" x\xFF ", "x\xFF"},  // an invalid byte is no space and survives trimming
    };
    for (const Case& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_TRUE(is_blank("\u00A0 \t"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Lower, WholeTextRootLocale) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"PŘÍLIŠ Žluťoučký KŮŇ", "příliš žluťoučký kůň"},
        {"ABC xyz 123", "abc xyz 123"},
        // Root locale: capital I is "i" also where the process locale would be Turkish.
        {"ISTANBUL", "istanbul"},
        // Dotted capital I becomes two characters: "i" and a combining dot above.
        {"İstanbul", "i\u0307stanbul"},
        // Final sigma: a capital sigma ending a word lowers to "ς", elsewhere to "σ".
        {"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},
        {"Σ", "σ"},
        {"a\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
    EXPECT_EQ(char_count(to_lower("İ")), 2u);
}

TEST(Fold, OneCharacterEachWithoutContext) {
    EXPECT_EQ(fold_char(U'Ř'), U'ř');
    EXPECT_EQ(fold_char(U'İ'), U'i');
    EXPECT_EQ(fold_char(U'Σ'), U'σ');
    EXPECT_EQ(fold_char(U'ς'), U'ς');
    EXPECT_EQ(fold_char(U'1'), U'1');
}

// The fold uses the simple mapping; it must be the first character of the full
// mapping for every code point.
TEST(Fold, FirstCharacterOfTheFullMappingEverywhere) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        UChar src[2];
        int32_t len = 0;
        U16_APPEND_UNSAFE(src, len, c);
        UChar dst[8];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = icu::CaseMap::toLower("", 0, src, len, dst, 8, nullptr, err);
        ASSERT_TRUE(U_SUCCESS(err));
        ASSERT_GT(n, 0);
        UChar32 first;
        int32_t i = 0;
        U16_NEXT(dst, i, n, first);
        ASSERT_EQ(fold_char(static_cast<char32_t>(c)), static_cast<char32_t>(first)) << c;
        // `to_lower` maps character by character except for these two; every
        // other character's full mapping is its one simple character.
        if (c != 0x130 && c != 0x3A3) {
            ASSERT_EQ(i, n) << c;
        }
    }
}

// Whole texts against the case map itself, including the two characters with
// a mapping of their own.
TEST(Lower, MatchesTheWholeTextCaseMap) {
    const char32_t alphabet[] = {U'A', U'ř', U'Ř', U'Σ', U'σ', U'ς', U'İ', U'I',
                                 U' ', U'.', U'́',  U'Ǆ', U'ẞ', U'Ω', U'ǅ', U'7'};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::u32string t;
        const size_t len = rng() % 12;
        for (size_t k = 0; k < len; ++k) t.push_back(alphabet[rng() % std::size(alphabet)]);
        const std::string utf8 = encode(t);
        std::string expected;
        icu::StringByteSink<std::string> sink(&expected);
        UErrorCode err = U_ZERO_ERROR;
        icu::CaseMap::utf8ToLower("", 0, utf8, sink, nullptr, err);
        ASSERT_TRUE(U_SUCCESS(err));
        ASSERT_EQ(to_lower(utf8), expected) << utf8;
    }
}

TEST(StartsWithWord, BoundaryAfterThePrefix) {
    EXPECT_TRUE(starts_with_word("anglicky", "anglicky"));
    EXPECT_TRUE(starts_with_word("anglicky, prosím", "anglicky"));
    EXPECT_FALSE(starts_with_word("anglickyyy", "anglicky"));
    EXPECT_FALSE(starts_with_word("příkazy", "příkaz"));
    EXPECT_FALSE(starts_with_word("příkazř", "příkaz"));
    EXPECT_TRUE(starts_with_word("příkaz\xFF", "příkaz"));
    EXPECT_FALSE(starts_with_word("pří", "příkaz"));
}

}  // namespace
}  // namespace pelka::text
