// The language-model clean-up's text work: the application categories, the
// system prompt assembled from its fixed pieces, the user message for Groq and
// the reading of a model's reply.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace pelka {

// "email", "work", "casual", "dev" or "other" for a lower-cased executable name.
std::string_view app_style_category(std::string_view exe_name);

// The system prompt for a tone and a length; `terms` is the dictionary's terms
// text (a blank one adds no terms line).
std::string build_system_prompt(std::string_view tone, std::string_view length,
                                std::string_view terms);

// The user message that fences the dictated text for Groq.
std::string wrap_dictation(std::string_view text);

// The text to use from a Groq or backend reply: markers and outer quotes removed,
// the dictated text when the reply is empty or far longer than the dictation.
std::string extract_cleaned_text(std::string_view reply, std::string_view dictated);

}  // namespace pelka
