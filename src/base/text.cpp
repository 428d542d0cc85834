#include "base/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pelka::text {

namespace {

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

char32_t prev_char(std::string_view s, size_t& end) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV_OR_FFFD(p, 0, i, c);
    end = static_cast<size_t>(i);
    return static_cast<char32_t>(c);
}

char32_t next_char_slow(std::string_view s, size_t& pos) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = static_cast<int32_t>(pos);
    const int32_t len = static_cast<int32_t>(s.size());
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, len, c);
    pos = static_cast<size_t>(i);
    return static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t c = next_char(s, pos);
        // U+FFFD is also a valid character (three bytes EF BF BD).
        if (c == kReplacement && s.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    if (is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t pos = 0;
    while (pos < s.size()) append_utf8(out, next_char(s, pos));
    return out;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) out.push_back(next_char(s, pos));
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

size_t char_count(std::string_view s) {
    size_t n = 0, pos = 0;
    while (pos < s.size()) {
        if (static_cast<unsigned char>(s[pos]) < 0x80)
            ++pos;
        else
            next_char(s, pos);
        ++n;
    }
    return n;
}

bool is_numeric_char(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_word_char_slow(char32_t c) {
    return u_isUAlphabetic(static_cast<UChar32>(c)) || is_numeric_char(c);
}

bool is_white_space_slow(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_by(std::string_view s, bool (*drop)(char32_t)) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t pos = begin;
        if (!drop(next_char(s, pos))) break;
        begin = pos;
    }
    // From here on `rest` begins with a kept character, so stepping back stops there.
    const std::string_view rest = s.substr(begin);
    size_t end = rest.size();
    while (end > 0) {
        size_t start = end;
        if (!drop(prev_char(rest, start))) break;
        end = start;
    }
    return rest.substr(0, end);
}

std::string_view trim(std::string_view s) {
    return trim_by(s, is_white_space);
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

void to_lower_into(std::string_view s, std::string& out) {
    out.clear();
    if (is_ascii(s)) {
        out.assign(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return;
    }
    if (!is_valid_utf8(s)) {
        const std::string valid = to_valid_utf8(s);
        to_lower_into(valid, out);
        return;
    }
    out.reserve(s.size());
    // The full mapping differs from the per-character simple one only for
    // dotted capital I (two characters) and capital sigma (final sigma by
    // context) in the root locale; without them the simple mapping is the
    // full one, and much cheaper than a whole-text case map.
    if (s.find("\xC4\xB0") == std::string_view::npos &&
        s.find("\xCE\xA3") == std::string_view::npos) {
        size_t pos = 0;
        while (pos < s.size()) {
            const char c = s[pos];
            if (static_cast<unsigned char>(c) < 0x80) {
                out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                ++pos;
            } else {
                append_utf8(out, fold_char(next_char(s, pos)));
            }
        }
        return;
    }
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(s.data(), s.size()), sink, nullptr, err);
    if (U_FAILURE(err)) {
        // Only an allocation failure gets here; fold character by character instead.
        out.clear();
        size_t pos = 0;
        while (pos < s.size()) append_utf8(out, fold_char(next_char(s, pos)));
    }
}

std::string to_lower(std::string_view s) {
    std::string out;
    to_lower_into(s, out);
    return out;
}

char32_t fold_char_slow(char32_t c) {
    // The simple mapping is the first character of the full one for every
    // character (the full mapping differs only for U+0130, whose simple
    // lower case is "i"); a test checks this over the whole code space.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool starts_with_word(std::string_view s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    if (s.size() == prefix.size()) return true;
    size_t pos = prefix.size();
    return !is_word_char(next_char(s, pos));
}

}  // namespace pelka::text
