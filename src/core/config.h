// The settings record, its defaults, its file and its command form.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace pelka {

struct StylePref {
    std::string tone = "casual";
    std::string length = "natural";
};

struct StyleMatching {
    StylePref email{"formal", "natural"};
    StylePref work{"casual", "natural"};
    StylePref casual{"extra_casual", "natural"};
    StylePref dev{"casual", "natural"};
    StylePref other{"casual", "natural"};
};

// The stored (sealed) text of each secret field that could not be opened when
// config.json was read: the keyring had not answered, or no key of this user
// opens it. While its field stays blank it is written back unchanged, so a key
// or a sign-in is never lost to a keyring that answers late; a new value for
// the field replaces it.
struct UnopenedSecrets {
    std::string soniox_key;
    std::string anthropic_key;
    std::string groq_key;
    std::string auth_token;
};

struct Config {
    std::string hotkey = "F8";
    std::string language = "cs";
    bool cleanup = true;
    std::string soniox_key;
    std::string anthropic_key;
    std::string provider = "groq";
    std::string groq_key;
    bool autostart = true;
    std::string asr = "groq";
    std::string tone = "informal";
    bool paragraphs = false;
    std::string accent = "#D81E2B";
    bool auto_learn = true;
    bool onboarded = false;
    std::string privacy = "balanced";
    StyleMatching style;
    bool interaction_sounds = true;
    bool auto_duck = false;
    bool mute_notifications = false;
    bool command_mode = false;
    std::string ui_language = "cs";
    std::string backend_url;  // default_config fills in the build's backend address
    std::string auth_token;
    std::string auth_email;
    json::Value last_server_stats;  // null
    bool stats_seeded = false;
    std::string input_device;
    std::string hotkey_mode = "hold";
    double overlay_scale = 1.0;
    double overlay_opacity = 1.0;
    std::string device_id;
    // Not one of the record's fields: neither a page nor get_config sees it.
    UnopenedSecrets unopened;
};

// The four secret fields: their key, their plain value and their kept sealed text.
struct SecretField {
    std::string_view key;
    std::string Config::*plain;
    std::string UnopenedSecrets::*unopened;
};
std::span<const SecretField> secret_fields();

namespace platform {
class SecretStore;
}

const json::Record<Config>& config_record();
const json::Record<StyleMatching>& style_matching_record();
const json::Record<StylePref>& style_pref_record();

Config default_config();
// Reads the whole text of config.json; protected secrets are unprotected with
// `secrets`. One that cannot be unprotected reads as empty and keeps its stored
// text in `unopened`.
Result<Config> parse_config(std::string_view text, platform::SecretStore* secrets);
// The plain value of a secret field's stored text: a protected one unprotected
// (ErrorKind::Unavailable while the keyring has not answered), any other as it is.
Result<std::string> open_stored_secret(const std::string& stored, platform::SecretStore* secrets);
// The command form: a whole record from a page (secrets in plain text).
Result<Config> config_from_value(const json::Value& v);
// The pretty file text (secrets protected; fails when a secret cannot be
// protected, rather than store it in the clear; a blank secret with a kept
// sealed text writes that text) and the compact get_config form (secrets plain).
Result<std::string> config_file_text(const Config& c, platform::SecretStore* secrets);
std::string config_compact(const Config& c);
// Writes config.json through config.json.tmp under the file's writer lock.
Result<void> save_config_file(const std::filesystem::path& path, const Config& c,
                              platform::SecretStore* secrets);

}  // namespace pelka
