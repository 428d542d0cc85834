// Two text rules of recognition on top of base/text: trimming White_Space at the
// end only, and counting White_Space separated words.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelka::recog {

std::string_view trim_end(std::string_view s);
size_t count_words(std::string_view s);

}  // namespace pelka::recog
