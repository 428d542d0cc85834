// The clean-up decision of a dictation that is not a spoken command: whether
// the language-model clean-up runs, announcing a spoken translation request to
// the pages with "pelka://translate".
#pragma once

#include <string_view>

#include "base/json.h"
#include "core/config.h"
#include "dictation/spoken_prefixes.h"

namespace pelka {

struct AppHandle;

// The payload of "pelka://translate" (a free JSON object: keys in byte order).
json::Value translation_target_value(const TranslationTarget& target);

// True when the transcript goes to the clean-up. The text sent there is the
// whole transcript, request included.
bool decide_cleanup(const AppHandle& app, const Config& config, std::string_view transcript);

}  // namespace pelka
