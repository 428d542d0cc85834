/*
 * Gathers the backend address, the sign-in token and a copy of the dictionary from the shared
 * state, then passes them to push_dictionary; without an app state or a stored token nothing is
 * sent.
 */
#include "dictation/dictionary_sync.h"

#include <mutex>

#include "account/dictionary_upload.h"
#include "base/text.h"
#include "core/state.h"

namespace pelka {

std::optional<DictionaryUpload> dictionary_upload_for(PelkaState& state) {
    // Lock order: settings, then the dictionary.
    std::lock_guard config_lock(state.config->mutex);
    const Config& config = state.config->value;
    // A blank token builds no upload, and sync_dictionary then returns without starting one.
    if (text::is_blank(config.auth_token)) return std::nullopt;
    DictionaryUpload upload;
    upload.base = config.backend_url;
    while (!upload.base.empty() && upload.base.back() == '/') upload.base.pop_back();
    upload.token = config.auth_token;
    // The dictionary lock is taken while the settings lock is still held, so the address, token
    // and dictionary are read together; both are released on return.
    std::lock_guard dictionary_lock(state.dictionary->mutex);
    upload.dictionary = state.dictionary->value;
    return upload;
}

void sync_dictionary(const AppHandle& app) {
    if (!app.state) return;
    std::optional<DictionaryUpload> upload = dictionary_upload_for(*app.state);
    if (!upload) return;
    push_dictionary(std::move(upload->base), std::move(upload->token),
                    std::move(upload->dictionary));
}

}  // namespace pelka
