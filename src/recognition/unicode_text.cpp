/*
 * Trims trailing White_Space characters and counts runs of other characters, stepping through the
 * UTF-8 text character by character with base/text's readers.
 */
#include "recognition/unicode_text.h"

#include "base/text.h"

namespace pelka::recog {

// end moves back only past white space, so a text made only of spaces gives an empty view.
std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end;
        if (!text::is_white_space(text::prev_char(s, start))) break;
        end = start;
    }
    return s.substr(0, end);
}

size_t count_words(std::string_view s) {
    size_t words = 0;
    bool in_word = false;
    for (size_t i = 0; i < s.size();) {
        const bool ws = text::is_white_space(text::next_char(s, i));
        if (!ws && !in_word) ++words;
        in_word = !ws;
    }
    return words;
}

}  // namespace pelka::recog
