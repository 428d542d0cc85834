/*
 * Defines how Config maps to and from JSON and how its four secret fields are sealed on disk. The
 * field tables, config_record and its nested style records, give each key with its default.
 * parse_config reads the record and then opens each secret through reveal. config_file_text writes
 * the record and replaces each non-empty secret with the marker followed by Base64 of the sealed
 * bytes. A secret that could not be opened is parked in Config::unopened and written back
 * unchanged while its field stays blank. config_from_value and config_compact carry the plain-text
 * form.
 */
#include "core/config.h"

#include <sodium.h>

#include "base/text.h"
#include "core/file_store.h"
#include "core/log.h"
#include "platform/secret_store.h"

#ifndef PELKA_BACKEND_URL
#error "PELKA_BACKEND_URL must be defined by the build"
#endif
#ifndef PELKA_SECRET_MARKER
#error "PELKA_SECRET_MARKER must be defined by the build"
#endif

namespace pelka {
namespace {

using json::flag_field;
using json::float_field;
using json::record_field;
using json::text_field;
using json::value_field;

// A stored value that starts with this marker is sealed; any other text is taken as plain by
// open_stored_secret.
constexpr std::string_view kSecretMarker = PELKA_SECRET_MARKER;

// Each entry ties a JSON key to its plain Config member and to its slot in UnopenedSecrets.
// config_file_text finds the JSON member by this key, so it must match the name used in
// config_record.
constexpr SecretField kSecretFields[] = {
    {"soniox_key", &Config::soniox_key, &UnopenedSecrets::soniox_key},
    {"anthropic_key", &Config::anthropic_key, &UnopenedSecrets::anthropic_key},
    {"groq_key", &Config::groq_key, &UnopenedSecrets::groq_key},
    {"auth_token", &Config::auth_token, &UnopenedSecrets::auth_token},
};

std::string to_base64(const std::string& bytes) {
    // The encoded length counts the terminating NUL. Example: 3 bytes need 4 characters plus the
    // NUL, a 5-byte buffer that shrinks to 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::string> from_base64(std::string_view text) {
    // Every 4 characters decode to at most 3 bytes, and 3 more bytes are spare. Example: 8
    // characters get a 9-byte buffer, and len then gives the real count.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // With no ignore set, decoding stops at the first character outside the alphabet. Checking
    // that end reached the whole text rejects trailing junk that the decoder alone would accept.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// A marked value is unprotected; a plain one (an older file) is used as is.
// One that cannot be unprotected reads as empty and keeps its stored text, so
// that the next write stores it again: the keyring may answer later, and a
// file from another user or a lost key still leaves the user's choice to them.
void reveal(Config& c, const SecretField& f, platform::SecretStore* secrets) {
    // field refers into c, so assigning to it replaces the stored text with the plain value in
    // place.
    std::string& field = c.*(f.plain);
    auto plain = open_stored_secret(field, secrets);
    if (plain) {
        field = std::move(plain.value());
        return;
    }
    append_log("config: stored secret `" + std::string(f.key) +
               (plain.error().kind == ErrorKind::Unavailable
                    ? "` waits for the keyring; it reads as empty and stays stored"
                    : "` cannot be unprotected; it reads as empty and stays stored"));
    // The sealed text moves to unopened before the clear. A moved-from string is only valid, not
    // guaranteed empty, so the clear makes the visible field empty.
    c.unopened.*(f.unopened) = std::move(field);
    field.clear();
}

}  // namespace

const json::Record<StylePref>& style_pref_record() {
    // These defaults equal StylePref's own member defaults.
    static const json::Record<StylePref> r{
        "StylePref",
        {
            text_field<StylePref>("tone", &StylePref::tone, "casual"),
            text_field<StylePref>("length", &StylePref::length, "natural"),
        }};
    return r;
}

const json::Record<StyleMatching>& style_matching_record() {
    auto pref = [](const char* tone) {
        // The lambda captures the tone pointer and produces that tone with "natural". Each value
        // passed below matches StyleMatching's member defaults, for example email gives {"formal",
        // "natural"}.
        return std::function<StylePref()>([tone] { return StylePref{tone, "natural"}; });
    };
    using SM = StyleMatching;
    static const json::Record<StyleMatching> r{
        "StyleMatching",
        {
            record_field<SM, StylePref>("email", &SM::email, &style_pref_record, pref("formal")),
            record_field<SM, StylePref>("work", &SM::work, &style_pref_record, pref("casual")),
            record_field<SM, StylePref>("casual", &SM::casual, &style_pref_record,
                                        pref("extra_casual")),
            record_field<SM, StylePref>("dev", &SM::dev, &style_pref_record, pref("casual")),
            record_field<SM, StylePref>("other", &SM::other, &style_pref_record, pref("casual")),
        }};
    return r;
}

const json::Record<Config>& config_record() {
    using C = Config;
    // Each default given here equals Config's member default, except backend_url, which takes the
    // build's address here and in default_config. Exactly five fields get std::nullopt: hotkey,
    // language, cleanup, soniox_key and anthropic_key, the same five named in the list that closes
    // the record.
    static const json::Record<Config> r{
        "Config",
        {
            text_field<C>("hotkey", &C::hotkey, std::nullopt),
            text_field<C>("language", &C::language, std::nullopt),
            flag_field<C>("cleanup", &C::cleanup, std::nullopt),
            text_field<C>("soniox_key", &C::soniox_key, std::nullopt),
            text_field<C>("anthropic_key", &C::anthropic_key, std::nullopt),
            text_field<C>("provider", &C::provider, "groq"),
            text_field<C>("groq_key", &C::groq_key, ""),
            flag_field<C>("autostart", &C::autostart, true),
            text_field<C>("asr", &C::asr, "groq"),
            text_field<C>("tone", &C::tone, "informal"),
            flag_field<C>("paragraphs", &C::paragraphs, false),
            text_field<C>("accent", &C::accent, "#D81E2B"),
            flag_field<C>("auto_learn", &C::auto_learn, true),
            flag_field<C>("onboarded", &C::onboarded, false),
            text_field<C>("privacy", &C::privacy, "balanced"),
            record_field<C, StyleMatching>("style", &C::style, &style_matching_record,
                                           [] { return StyleMatching{}; }),
            flag_field<C>("interaction_sounds", &C::interaction_sounds, true),
            flag_field<C>("auto_duck", &C::auto_duck, false),
            flag_field<C>("mute_notifications", &C::mute_notifications, false),
            flag_field<C>("command_mode", &C::command_mode, false),
            text_field<C>("ui_language", &C::ui_language, "cs"),
            text_field<C>("backend_url", &C::backend_url, PELKA_BACKEND_URL),
            text_field<C>("auth_token", &C::auth_token, ""),
            text_field<C>("auth_email", &C::auth_email, ""),
            value_field<C>("last_server_stats", &C::last_server_stats),
            flag_field<C>("stats_seeded", &C::stats_seeded, false),
            text_field<C>("input_device", &C::input_device, ""),
            text_field<C>("hotkey_mode", &C::hotkey_mode, "hold"),
            float_field<C>("overlay_scale", &C::overlay_scale, 1.0),
            float_field<C>("overlay_opacity", &C::overlay_opacity, 1.0),
            text_field<C>("device_id", &C::device_id, ""),
        },
        {"hotkey", "language", "cleanup", "soniox_key", "anthropic_key"}};
    return r;
}

std::span<const SecretField> secret_fields() {
    return kSecretFields;
}

Result<std::string> open_stored_secret(const std::string& stored, platform::SecretStore* secrets) {
    // Text without the marker comes back unchanged, so plain values from older files and empty
    // fields need no store.
    if (!stored.starts_with(kSecretMarker)) return stored;
    // This check comes after the marker test, so only sealed values require a store.
    if (!secrets) return Error(ErrorKind::Other, "no secret store");
    auto sealed = from_base64(std::string_view(stored).substr(kSecretMarker.size()));
    if (!sealed) return Error(ErrorKind::Parse, "the stored secret is not Base64");
    // The unprotect result passes through unchanged, and its error kind, such as Unavailable,
    // chooses reveal's log message.
    return secrets->unprotect(*sealed);
}

Config default_config() {
    Config c;
    // Config has no default for backend_url, so it is filled here from the build setting.
    c.backend_url = PELKA_BACKEND_URL;
    return c;
}

Result<Config> parse_config(std::string_view text, platform::SecretStore* secrets) {
    auto value = json::parse(text);
    if (!value) return value.take_error();
    auto config = json::read_record(*value, config_record());
    if (!config) return config.take_error();
    // Secrets are opened only after the whole record has been read. reveal returns nothing, so a
    // secret that cannot be opened never fails the parse.
    for (const auto& f : kSecretFields) reveal(*config, f, secrets);
    return config;
}

// Unlike parse_config, no secret is opened here, because values coming from a page are already
// plain text.
Result<Config> config_from_value(const json::Value& v) {
    return json::read_record(v, config_record());
}

Result<std::string> config_file_text(const Config& c, platform::SecretStore* secrets) {
    json::Value v = json::record_value(c, config_record());
    for (const auto& f : kSecretFields) {
        const std::string& plain = c.*(f.plain);
        const std::string& unopened = c.unopened.*(f.unopened);
        json::Value* slot = nullptr;
        // A slot is found only because config_record has a field for each key in kSecretFields;
        // the two tables must keep the same names. If a key appeared twice, the last match would
        // win.
        for (auto& [key, val] : v.members) {
            if (key == f.key) slot = &val;
        }
        // Example: the keyring had not answered at read time, so groq_key is blank and unopened
        // holds the sealed text, which is written back unchanged.
        if (!unopened.empty() && text::is_blank(plain)) {
            slot->s = unopened;
            continue;
        }
        // An empty secret with nothing kept stays exactly as record_value wrote it.
        if (plain.empty()) continue;
        // Never fall back to the clear text: a secret that cannot be protected
        // fails the write and the caller reports it.
        if (!secrets) {
            return Error(ErrorKind::Other,
                         "no secret store to protect `" + std::string(f.key) + "`");
        }
        auto sealed = secrets->protect(plain);
        if (!sealed) {
            return Error(ErrorKind::Other, "cannot protect `" + std::string(f.key) + "`",
                         sealed.take_error());
        }
        // The marker followed by Base64 of the sealed bytes, which is exactly what
        // open_stored_secret strips and decodes.
        slot->s = std::string(kSecretMarker) + to_base64(sealed.value());
    }
    return json::write_pretty(v);
}

std::string config_compact(const Config& c) {
    // Secrets stay plain here, and unopened is not one of the record's fields, so it never appears
    // in this form.
    return json::write_compact(json::record_value(c, config_record()));
}

Result<void> save_config_file(const std::filesystem::path& path, const Config& c,
                              platform::SecretStore* secrets) {
    auto text = config_file_text(c, secrets);
    if (!text) return text.take_error();
    // The file is touched only after every secret has been sealed; a sealing error returns before
    // any write.
    return write_settings_file(path, *text);
}

}  // namespace pelka
