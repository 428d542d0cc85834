#include "recognition/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace pelka::recog {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Decodes the code point that starts at `i`; `len` gets its byte length
// (1 with U+FFFD for a malformed sequence).
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return 0xFFFD;
    }
    char32_t c = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            len = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    len = n;
    return c;
}

// Start of the code point that ends at `end` (exclusive).
size_t start_before(std::string_view s, size_t end) {
    size_t i = end - 1;
    size_t steps = 0;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && steps < 3) --i, ++steps;
    return i;
}

}  // namespace

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t st = start_before(s, end);
        size_t len = 0;
        char32_t c = decode_at(s, st, len);
        if (st + len != end || !is_white_space(c)) break;
        end = st;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = 0;
        if (!is_white_space(decode_at(s, i, len))) break;
        i += len;
    }
    return trim_end(s.substr(i));
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

std::string to_lower(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string lossy_utf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        auto b = static_cast<unsigned char>(in[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= in.size();
        char32_t c = n ? (b & (0x7F >> n)) : 0;
        for (size_t k = 1; ok && k < n; ++k) {
            auto cb = static_cast<unsigned char>(in[i + k]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        if (ok && n > 1)
            ok = !((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) ||
                   (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF);
        if (ok) {
            out.append(in.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    return lossy_utf8(s) == s;
}

size_t count_words(std::string_view s) {
    size_t words = 0;
    bool in_word = false;
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        bool ws = is_white_space(decode_at(s, i, len));
        if (!ws && !in_word) ++words;
        in_word = !ws;
        i += len;
    }
    return words;
}

}  // namespace pelka::recog
