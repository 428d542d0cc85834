// Minisign public keys and signatures, verified with libsodium (Ed25519,
// BLAKE2b-512). Two signature algorithms: "ED" signs the BLAKE2b-512 digest of
// the file (what minisign makes by default), "Ed" signs the whole file. Either
// way the global signature covers the file signature and the trusted comment.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelka::updater {

using KeyId = std::array<uint8_t, 8>;
using Blake2b512 = std::array<uint8_t, 64>;

struct PublicKey {
    KeyId key_id{};
    std::array<uint8_t, 32> key{};
};

enum class SigAlgorithm { Prehashed, Legacy };

struct Signature {
    SigAlgorithm algorithm = SigAlgorithm::Prehashed;
    KeyId key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// The text of a public-key file: an untrusted comment line, then the key.
Result<PublicKey> read_public_key(std::string_view file_text);
// A key given as the Base64 of a public-key file (the build setting's form).
Result<PublicKey> read_public_key_base64(std::string_view base64);

// The text of a signature file (four lines).
Result<Signature> read_signature(std::string_view file_text);
// A signature given as the Base64 of a signature file (the release record's form).
Result<Signature> read_signature_base64(std::string_view base64);

// Key ids as minisign prints them ("E4C2…", sixteen hex digits).
std::string key_id_text(const KeyId& id);

// BLAKE2b-512 of a file's bytes, fed in pieces.
class Blake2bHasher {
  public:
    Blake2bHasher();
    void update(std::string_view bytes);
    Blake2b512 finish();

  private:
    crypto_generichash_state state_;
};

// Checks, in order: the key ids match, the global signature holds over the
// signature and the trusted comment, the trusted comment names `file_name` (a
// tab-separated "file:<name>" field), and the file signature holds: over
// `digest` for "ED", over `whole` (the entire file) for "Ed".
Result<void> verify_signature(const PublicKey& key, const Signature& sig, const Blake2b512& digest,
                              std::string_view whole, std::string_view file_name);

// Whether the trusted comment has the field "file:<file_name>".
bool comment_names_file(std::string_view trusted_comment, std::string_view file_name);

}  // namespace pelka::updater
