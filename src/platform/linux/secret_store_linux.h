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
// The keyring is asked only when it is needed: to open a value that the key
// file does not open, or to seal one; only sealing makes a key there. A locked
// keyring answers with an unlock prompt that holds the whole desktop's
// keyboard, so a start with nothing sealed never asks it.
//
// A caller waits for the keyring at most `keyring_wait`, counted from the
// start of the look-up; past it, opening answers ErrorKind::Unavailable and
// sealing uses the key file. A look-up that got no answer is tried again in
// the background, after a pause that starts at `retry_first` and doubles up to
// `retry_max`, until the keyring answers; a key that arrives so is announced to
// the `on_key_arrived` handler. Once the user refused an unlock prompt, later
// tries only look and never prompt again.
//
// Thread safety: every call may run on any thread at once.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/secret_store.h"

namespace pelka::platform {

inline constexpr std::chrono::milliseconds kKeyringWait{5000};
inline constexpr std::chrono::milliseconds kKeyringRetryFirst{1000};
inline constexpr std::chrono::milliseconds kKeyringRetryMax{30000};

struct SecretStoreOptions {
    // False: never ask the Secret Service (the key file only).
    bool use_secret_service = true;
    // Where the fallback key lives; empty: $XDG_CONFIG_HOME/pelka/secret.key,
    // else $HOME/.config/pelka/secret.key.
    std::filesystem::path key_file;
    // The longest any call waits for the keyring's answer, counted from the
    // start of the look-up (the first call that needs the keyring).
    std::chrono::milliseconds keyring_wait = kKeyringWait;
    // The pauses between tries of a keyring that did not answer.
    std::chrono::milliseconds retry_first = kKeyringRetryFirst;
    std::chrono::milliseconds retry_max = kKeyringRetryMax;
};

// The default place of the fallback key file (empty when neither
// XDG_CONFIG_HOME nor HOME is known).
std::filesystem::path default_secret_key_file();

struct KeyringLookUp;  // the keyring's look-up, shared with its thread

class LinuxSecretStore : public SecretStore {
  public:
    explicit LinuxSecretStore(SecretStoreOptions options = {});
    ~LinuxSecretStore() override;
    LinuxSecretStore(const LinuxSecretStore&) = delete;
    LinuxSecretStore& operator=(const LinuxSecretStore&) = delete;

    Result<std::string> protect(const std::string& plain) override;
    Result<std::string> unprotect(const std::string& sealed) override;
    void on_key_arrived(std::function<void()> handler) override;

    // Removes this program's key from the Secret Service (tests only).
    static Result<void> clear_service_key_for_testing();

  private:
    using Key = std::array<unsigned char, 32>;
    enum class Need { Open, Seal };

    // The keyring's key, asked for when not at hand. Waits while the first
    // try of a look-up runs, at most until the look-up's deadline. `pending`:
    // no key, and the keyring has not answered yet.
    std::optional<Key> service_key(Need need, bool* pending);
    // The key file: read once, created when `create`.
    Result<Key> file_key(bool create);

    SecretStoreOptions options_;
    std::mutex m_;
    std::shared_ptr<KeyringLookUp> keyring_;
    std::optional<Key> file_key_;
};

}  // namespace pelka::platform
