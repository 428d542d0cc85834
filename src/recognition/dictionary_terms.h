// The dictionary's terms as one text: the recognition prompt and the clean-up's terms line.
#pragma once

#include <string>
#include <vector>

#include "core/stores.h"

namespace pelka {

// Trimmed non-blank `to` values, sorted by their bytes, without duplicates, joined by ", ".
std::string dictionary_terms(const std::vector<DictEntry>& dictionary);

}  // namespace pelka
