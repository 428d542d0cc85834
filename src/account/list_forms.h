// The forms in which the dictionary and the snippets travel to and from the
// backend: arrays of {from, to} / {trigger, expansion} objects written in
// field order, read from objects or two-item arrays; a read takes the whole
// list or fails as a whole.
//
// Thread safety: pure.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/stores.h"

namespace pelka {

json::Value dict_entries_to_json(const std::vector<DictEntry>& list);
json::Value snippets_to_json(const std::vector<Snippet>& list);
Result<std::vector<DictEntry>> dict_entries_from_json(const json::Value& v);
Result<std::vector<Snippet>> snippets_from_json(const json::Value& v);

// Upload bodies, compact: {"pairs": [...]} and {"items": [...]}.
std::string dictionary_upload_body(const std::vector<DictEntry>& list);
std::string snippets_upload_body(const std::vector<Snippet>& list);

}  // namespace pelka
