// The few text rules recognition needs: Unicode White_Space trimming, blank
// tests, full lower-casing and white-space separated word counts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelka::recog {

bool is_white_space(char32_t c);
// Trims Unicode White_Space at both ends (or at one end).
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_blank(std::string_view s);
// Full Unicode lower-case mapping (invalid UTF-8 becomes U+FFFD).
std::string to_lower(std::string_view s);
// Invalid UTF-8 sequences replaced by U+FFFD, one per bad byte.
std::string lossy_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Number of non-empty pieces between runs of White_Space.
size_t count_words(std::string_view s);

}  // namespace pelka::recog
