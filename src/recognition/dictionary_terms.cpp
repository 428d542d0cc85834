/*
 * Joins the dictionary's replacement texts into one comma-separated list for prompts.
 */
#include "recognition/dictionary_terms.h"
#include "base/text.h"

#include <algorithm>

namespace pelka {

std::string dictionary_terms(const std::vector<DictEntry>& dictionary) {
    std::vector<std::string_view> terms;
    for (const auto& e : dictionary) {
        auto t = text::trim(e.to);
        if (!t.empty()) terms.push_back(t);
    }
    std::sort(terms.begin(), terms.end());
    // Sorting first puts equal terms side by side, which std::unique needs in order to drop every
    // duplicate.
    terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
    std::string out;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (i) out += ", ";
        out += terms[i];
    }
    return out;
}

}  // namespace pelka
