// Hands the dictionary to the account upload after it changed.
//
// Thread safety: takes the settings lock and then the dictionary lock itself;
// call it with neither held.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/stores.h"

namespace pelka {

struct AppHandle;
struct PelkaState;

struct DictionaryUpload {
    std::string base;   // backend_url without trailing "/"
    std::string token;  // as stored
    std::vector<DictEntry> dictionary;
};

// What to upload, or nothing while no sign-in token is stored.
std::optional<DictionaryUpload> dictionary_upload_for(PelkaState& state);

// Starts the upload of the whole dictionary and returns at once.
void sync_dictionary(const AppHandle& app);

}  // namespace pelka
