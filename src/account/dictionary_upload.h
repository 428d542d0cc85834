// Upload of the whole dictionary to the signed-in account. Fire and forget:
// the reply and every failure are ignored, nothing is logged or shown.
//
// Thread safety: may be called from any thread; the upload runs on a thread of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/stores.h"

namespace pelka {

// POST {base}/api/pelka/dictionary with the bearer token and {"pairs": [...]}.
// `base` is the backend address with every trailing "/" already removed.
HttpRequest dictionary_upload_request(std::string_view base, std::string_view token,
                                      const std::vector<DictEntry>& dictionary);

// Sends the upload on a detached thread and returns at once.
void push_dictionary(std::string base, std::string token, std::vector<DictEntry> dictionary);

}  // namespace pelka
