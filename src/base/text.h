// The text rules every text step shares, on top of ICU: UTF-8 decoding, the
// word character, White_Space trimming, and the two case foldings.
//
// Every function takes bytes from anywhere: an invalid UTF-8 sequence decodes
// to U+FFFD (one per maximal invalid subpart) and never stops or crashes.
//
// Case decisions (fixed here so every step agrees):
// - `to_lower` is the full lower-case mapping of the whole text in the root
//   locale. It is context sensitive: a capital sigma at the end of a word
//   becomes final sigma ("ΟΔΟΣ" -> "οδος"), and it can lengthen a text:
//   dotted capital I (U+0130) becomes "i" + U+0307 (two characters).
// - `fold_char` is one character to one character: the first character of its
//   lower-case mapping, without context ("Σ" -> "σ" always, "İ" -> "i").
//
// Thread safety: everything here is pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelka::text {

inline constexpr char32_t kReplacement = 0xFFFD;

bool is_valid_utf8(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD; valid text is returned as is.
std::string to_valid_utf8(std::string_view s);

// Decodes the character at byte `pos` and moves `pos` past it (U+FFFD for an
// invalid sequence). `pos` must be < s.size().
char32_t next_char_slow(std::string_view s, size_t& pos);
inline char32_t next_char(std::string_view s, size_t& pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    return next_char_slow(s, pos);
}
// Decodes the character that ends at byte `end` and moves `end` to its start
// (U+FFFD for an invalid sequence). `end` must be > 0.
char32_t prev_char(std::string_view s, size_t& end);
// Decodes the whole text into characters.
std::u32string decode(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view s);
// The number of characters (Unicode scalar values; an invalid sequence counts as one).
size_t char_count(std::string_view s);

// An ASCII letter or digit, or a character that Unicode classes as Alphabetic
// or as a number (general category Nd, Nl or No).
bool is_word_char_slow(char32_t c);
inline bool is_word_char(char32_t c) {
    if (c < 0x80) return (c | 0x20) - 'a' < 26u || c - '0' < 10u;
    return is_word_char_slow(c);
}
// Unicode numeric: general category Nd, Nl or No (ASCII digits included).
bool is_numeric_char(char32_t c);
// The Unicode White_Space property.
bool is_white_space_slow(char32_t c);
inline bool is_white_space(char32_t c) {
    if (c < 0x80) return c == ' ' || c - 0x09 < 5u;
    return is_white_space_slow(c);
}

// The text without the characters that `drop` answers true for at both ends
// (a view into `s`).
std::string_view trim_by(std::string_view s, bool (*drop)(char32_t));
// The text without White_Space at both ends (a view into `s`).
std::string_view trim(std::string_view s);
// Empty after trimming.
bool is_blank(std::string_view s);

// Full lower-case mapping of the whole text, root locale (see above).
std::string to_lower(std::string_view s);
// The same into `out` (replacing its contents), so a loop can reuse one buffer.
void to_lower_into(std::string_view s, std::string& out);
// The first character of the character's lower-case mapping (itself when it has none).
char32_t fold_char_slow(char32_t c);
inline char32_t fold_char(char32_t c) {
    if (c < 0x80) return c - 'A' < 26u ? c + 0x20 : c;
    return fold_char_slow(c);
}

// `s` begins with `prefix` (bytes) and either ends right after it or continues
// with a character that is not a word character.
bool starts_with_word(std::string_view s, std::string_view prefix);

}  // namespace pelka::text
