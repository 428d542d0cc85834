// Events to the pages: one helper per kind of payload; every sender makes one call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/stores.h"

namespace pelka {

struct AppHandle;

struct PartialTranscript {
    std::string final_text;  // "final"
    std::string partial;
};

// "only alphanumeric, '-', '/', ':', '_' permitted for event names: {}"
Result<void> check_event_name(std::string_view name);

Result<void> emit_level(const AppHandle& app, double level);
Result<void> emit_status(const AppHandle& app, std::string_view event, const std::string& text);
Result<void> emit_signal(const AppHandle& app, std::string_view event);
Result<void> emit_snippets_synced(const AppHandle& app, std::vector<Snippet> list);
Result<void> emit_text(const AppHandle& app, std::string_view event, std::string text);
Result<void> emit_json(const AppHandle& app, std::string_view event, json::Value value);
Result<void> emit_dict_entries(const AppHandle& app, std::string_view event,
                               std::vector<DictEntry> list);
Result<void> emit_partial(const AppHandle& app, PartialTranscript p);

}  // namespace pelka
