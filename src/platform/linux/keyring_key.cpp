#include "platform/linux/keyring_key.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <cstring>

namespace pelka::platform {
namespace {

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "app.pelka.SecretKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char* kPurpose = "config-key";
constexpr const char* kLabel = "Pelka: key of the stored secrets";
constexpr const char* kContentType = "text/plain";

KeyringAnswer outcome(KeyringAnswer::Outcome o) {
    return KeyringAnswer{o, {}};
}

// The key of an unlocked item: 64 hexadecimal digits.
KeyringAnswer read_item(SecretItem* item) {
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return outcome(KeyringAnswer::Outcome::NoAnswer);
    KeyringAnswer answer = outcome(KeyringAnswer::Outcome::Unusable);
    if (const gchar* hex = secret_value_get_text(value)) {
        size_t len = 0;
        if (sodium_hex2bin(answer.key.data(), answer.key.size(), hex, std::strlen(hex), nullptr,
                           &len, nullptr) == 0 &&
            len == answer.key.size()) {
            answer.outcome = KeyringAnswer::Outcome::Found;
        } else {
            sodium_memzero(answer.key.data(), answer.key.size());
        }
    }
    secret_value_unref(value);
    return answer;
}

KeyringAnswer make_key(SecretService* service, GHashTable* attributes) {
    KeyringAnswer answer = outcome(KeyringAnswer::Outcome::Made);
    randombytes_buf(answer.key.data(), answer.key.size());
    char text[2 * 32 + 1];
    sodium_bin2hex(text, sizeof text, answer.key.data(), answer.key.size());
    SecretValue* value = secret_value_new(text, -1, kContentType);
    sodium_memzero(text, sizeof text);
    GError* err = nullptr;
    gboolean stored = secret_service_store_sync(
        service, key_schema(), attributes, SECRET_COLLECTION_DEFAULT, kLabel, value, nullptr, &err);
    secret_value_unref(value);
    if (err) g_error_free(err);
    if (!stored || err) {
        sodium_memzero(answer.key.data(), answer.key.size());
        return outcome(KeyringAnswer::Outcome::MakeFailed);
    }
    return answer;
}

}  // namespace

KeyringAnswer ask_keyring(bool make, bool unlock) {
    if (sodium_init() < 0) return outcome(KeyringAnswer::Outcome::NoAnswer);
    GError* err = nullptr;
    // A service object of this look-up's own: one that a keyring gone since
    // left behind is never reused.
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                      SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
    if (!service) {
        if (err) g_error_free(err);
        return outcome(KeyringAnswer::Outcome::NoAnswer);
    }
    GHashTable* attributes = secret_attributes_build(key_schema(), "purpose", kPurpose, nullptr);
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS |
                                                (unlock ? SECRET_SEARCH_UNLOCK : 0));
    // Locked items are found too; an unlock that was refused leaves them locked.
    GList* items =
        secret_service_search_sync(service, key_schema(), attributes, flags, nullptr, &err);
    KeyringAnswer answer;
    if (err) {
        g_error_free(err);
    } else if (!items) {
        answer = make ? make_key(service, attributes) : outcome(KeyringAnswer::Outcome::NoneStored);
    } else {
        auto* item = static_cast<SecretItem*>(items->data);
        answer = secret_item_get_locked(item) ? outcome(KeyringAnswer::Outcome::Locked)
                                              : read_item(item);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return answer;
}

Result<void> clear_keyring_key() {
    GError* err = nullptr;
    secret_password_clear_sync(key_schema(), nullptr, &err, "purpose", kPurpose, nullptr);
    if (err) {
        std::string text = err->message;
        g_error_free(err);
        return Error(ErrorKind::Other, text);
    }
    return ok();
}

}  // namespace pelka::platform
