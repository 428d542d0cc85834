// Snippet expansion: spoken triggers replaced by their stored expansions.
//
// Thread safety: pure; the caller passes its own copy of the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/stores.h"

namespace pelka {

// The trimmed trigger and the trimmed expansion are both non-empty.
bool snippet_is_usable(const Snippet& snippet);

// The text with snippet triggers expanded, longest trigger first.
std::string expand_snippets(std::string_view text, const std::vector<Snippet>& snippets);

}  // namespace pelka
