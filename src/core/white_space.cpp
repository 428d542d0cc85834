/*
 * Checks UTF-8 validity and trims Unicode White_Space using ICU's U8_NEXT and U8_PREV. Trimming
 * stops at the first invalid sequence from either end, so is_blank holds only for text made
 * entirely of white space.
 */
#include "core/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pelka {

bool is_valid_utf8(std::string_view s) {
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        s.remove_prefix(static_cast<size_t>(i));
    }
    while (!s.empty()) {
        int32_t i = static_cast<int32_t>(s.size());
        UChar32 c;
        // U8_PREV leaves i at the start of the last code point, so the suffix removed is exactly
        // that code point's byte length.
        U8_PREV(s.data(), 0, i, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        s.remove_suffix(s.size() - static_cast<size_t>(i));
    }
    return s;
}

bool is_blank(std::string_view s) {
    return trim_white_space(s).empty();
}

}  // namespace pelka
