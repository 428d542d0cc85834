/*
 * Saves the shared settings record to config.json: the copy is taken under the record's mutex
 * inside the writer's callback, then rendered with the secrets.
 */
#include "core/shared_config.h"

#include "core/config.h"
#include "core/file_store.h"

namespace pelka {

Result<void> save_shared_config(const AppHandle& app) {
    const PelkaState& st = *app.state;
    return write_settings_file_with(st.config_path, [&]() -> Result<std::string> {
        Config copy;
        {
            std::lock_guard lk(st.config->mutex);
            copy = st.config->value;
        }
        return config_file_text(copy, app.secrets);
    });
}

}  // namespace pelka
