// Internals shared by the JSON layer's source files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace pelka::json::detail {

// The members of a free object as a map sees them: keys in byte order, the
// last of a repeated key kept.
std::vector<const std::pair<std::string, Value>*> map_members(const Value& v);

}  // namespace pelka::json::detail
