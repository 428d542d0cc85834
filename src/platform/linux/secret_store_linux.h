// Per-user protection of stored secrets on Linux. A random 32-byte key is kept
// in the Secret Service (the desktop keyring, through libsecret); values are
// sealed with it by libsodium (XChaCha20-Poly1305, a fresh nonce stored in
// front of the ciphertext). Where no Secret Service answers, the key lives in a
// 0600 file outside the data folder instead.
//
// A value sealed under either key can be opened as long as that key is still
// reachable, so a program that once ran without a keyring keeps its secrets
// when the keyring appears later, and the other way round.
//
// Thread safety: protect and unprotect may run on any thread at once.
#pragma once

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/secret_store.h"

namespace pelka::platform {

struct SecretStoreOptions {
    // False: never ask the Secret Service (the key file only).
    bool use_secret_service = true;
    // Where the fallback key lives; empty: $XDG_CONFIG_HOME/pelka/secret.key,
    // else $HOME/.config/pelka/secret.key.
    std::filesystem::path key_file;
};

// The default place of the fallback key file (empty when neither
// XDG_CONFIG_HOME nor HOME is known).
std::filesystem::path default_secret_key_file();

class LinuxSecretStore : public SecretStore {
  public:
    explicit LinuxSecretStore(SecretStoreOptions options = {});

    Result<std::string> protect(const std::string& plain) override;
    Result<std::string> unprotect(const std::string& sealed) override;

    // Removes this program's key from the Secret Service (tests only).
    static Result<void> clear_service_key_for_testing();

  private:
    using Key = std::array<unsigned char, 32>;
    enum class Lookup { Found, Absent, Unavailable };

    // The key of the Secret Service: looked up once, created when `create`.
    Lookup service_key(bool create, Key& out, std::string* why);
    // The key file: read once, created when `create`.
    Result<Key> file_key(bool create);

    SecretStoreOptions options_;
    std::mutex m_;
    std::optional<Key> service_key_;
    bool service_unavailable_ = false;
    std::optional<Key> file_key_;
};

}  // namespace pelka::platform
