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
// The keyring is asked once, on a thread of its own, and its key is kept for
// the run. A keyring that does not answer never holds up a caller for longer
// than `keyring_wait` counted from the start of that one look-up (the user
// interface calls protect when settings are saved); past it the key file
// stands in for this run.
//
// Thread safety: protect and unprotect may run on any thread at once.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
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
    // The longest any call waits for the keyring's answer, counted from the
    // start of the look-up (which the store begins when it is made).
    std::chrono::milliseconds keyring_wait{5000};
};

// The default place of the fallback key file (empty when neither
// XDG_CONFIG_HOME nor HOME is known).
std::filesystem::path default_secret_key_file();

class LinuxSecretStore : public SecretStore {
  public:
    explicit LinuxSecretStore(SecretStoreOptions options = {});
    ~LinuxSecretStore() override;

    Result<std::string> protect(const std::string& plain) override;
    Result<std::string> unprotect(const std::string& sealed) override;

    // Removes this program's key from the Secret Service (tests only).
    static Result<void> clear_service_key_for_testing();

  private:
    using Key = std::array<unsigned char, 32>;
    struct Keyring;  // the look-up, shared with its thread

    // The key of the Secret Service once it answered in time; nothing when it
    // has none for us or did not answer.
    std::optional<Key> service_key();
    // The key file: read once, created when `create`.
    Result<Key> file_key(bool create);

    SecretStoreOptions options_;
    std::mutex m_;
    std::shared_ptr<Keyring> keyring_;
    std::optional<Key> file_key_;
};

}  // namespace pelka::platform
