/*
 * Parses minisign public-key and signature files, each given either as text or as the Base64 of
 * that text, into fixed-size byte arrays, and verifies a package against them with libsodium. The
 * text is split into lines, the Base64 lines are decoded, and the two-byte tag, the eight-byte key
 * id and the key or signature are copied out at fixed offsets. A caller hashes the package with
 * Blake2bHasher: construct it, update it for each piece, then finish it. The caller then passes
 * that digest, the whole file and the file's name to verify_signature, which checks the global
 * signature before it trusts the file name in the trusted comment.
 */
#include "shell/updater/minisign.h"

#include <cstring>
#include <vector>

namespace pelka::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

Error bad(std::string text) {
    return Error(ErrorKind::Parse, std::move(text));
}

// Decoded Base64 is never longer than its text, so a buffer of text.size() bytes is enough and is
// then trimmed to the decoded length. The padded original alphabet is used with no ignored
// characters, so malformed text makes the call fail. `what` only names the input in the error
// message.
Result<std::string> base64_bytes(std::string_view text, std::string_view what) {
    std::string out(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return bad(std::string(what) + " is not valid Base64");
    }
    out.resize(len);
    return out;
}

// The lines of a file, without line ends ("\n" or "\r\n"); a last empty line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Stripping one trailing carriage return lets CRLF files parse like LF ones. A text ending
        // in "\n" empties the loop, so "a\nb\n" gives two lines and no empty third.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// substr clamps to the string's length, so an s shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // A public-key file must be exactly two lines; a trailing newline is tolerated, but any extra
    // line fails.
    if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
        return bad("the public key is not a minisign public-key file");
    auto raw = base64_bytes(lines[1], "the public key");
    if (!raw) return raw.take_error();
    // The decoded key is 42 bytes: the "Ed" tag, the key id at offsets 2..9 and the Ed25519 public
    // key at 10..41.
    if (raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0)
        return bad("the public key is not an Ed25519 minisign key");
    PublicKey k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

// Decodes twice: the Base64 setting yields the file's text, which is then parsed like a file read
// from disk.
Result<PublicKey> read_public_key_base64(std::string_view base64) {
    auto text = base64_bytes(base64, "the public key");
    if (!text) return text.take_error();
    return read_public_key(*text);
}

Result<Signature> read_signature(std::string_view file_text) {
    auto lines = lines_of(file_text);
    // The four lines are the untrusted comment, the Base64 signature, the trusted comment and the
    // Base64 global signature.
    if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
        return bad("the signature is not a minisign signature file");
    auto raw = base64_bytes(lines[1], "the signature");
    if (!raw) return raw.take_error();
    // The signature is 74 bytes: the two-byte algorithm tag, the key id at offsets 2..9 and the
    // signature at 10..73.
    if (raw->size() != 2 + 8 + 64) return bad("the signature has the wrong length");
    Signature s;
    if (raw->compare(0, 2, "ED") == 0) {
        s.algorithm = SigAlgorithm::Prehashed;
    } else if (raw->compare(0, 2, "Ed") == 0) {
        s.algorithm = SigAlgorithm::Legacy;
    } else {
        return bad("the signature's algorithm is not supported");
    }
    std::memcpy(s.key_id.data(), raw->data() + 2, 8);
    std::memcpy(s.signature.data(), raw->data() + 10, 64);
    // Only the text after the "trusted comment: " prefix is kept. verify_signature checks the
    // global signature over exactly this text, so changing the slicing changes what must have been
    // signed.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = base64_bytes(lines[3], "the global signature");
    if (!global) return global.take_error();
    if (global->size() != 64) return bad("the global signature has the wrong length");
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

Result<Signature> read_signature_base64(std::string_view base64) {
    auto text = base64_bytes(base64, "the signature");
    if (!text) return text.take_error();
    return read_signature(*text);
}

// Walks the bytes from last to first and emits two upper-case hex digits for each, so id bytes 01
// 02 … 08 print as "0807060504030201".
std::string key_id_text(const KeyId& id) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = id.size(); i-- > 0;) {  // minisign prints the id as a little-endian number
        out += hex[id[i] >> 4];
        out += hex[id[i] & 15];
    }
    return out;
}

// Uses no key and the 64-byte maximum output length, so finish fills all of Blake2b512.
Blake2bHasher::Blake2bHasher() {
    crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void Blake2bHasher::update(std::string_view bytes) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                              bytes.size());
}

Blake2b512 Blake2bHasher::finish() {
    Blake2b512 out{};
    crypto_generichash_final(&state_, out.data(), out.size());
    return out;
}

// Splits the comment on tabs and needs one field that equals "file:<name>" exactly. For example,
// "timestamp:5\tfile:a.tar.gz" names "a.tar.gz" but neither "a.tar" nor "a.tar.gz.sig".
bool comment_names_file(std::string_view comment, std::string_view file_name) {
    const std::string wanted = "file:" + std::string(file_name);
    while (true) {
        size_t tab = comment.find('\t');
        if (comment.substr(0, tab) == wanted) return true;
        if (tab == std::string_view::npos) return false;
        comment.remove_prefix(tab + 1);
    }
}

Result<void> verify_signature(const PublicKey& key, const Signature& sig, const Blake2b512& digest,
                              std::string_view whole, std::string_view file_name) {
    // sodium_init returns 0 on its first success and 1 when it has already run, so only a negative
    // value is a failure.
    if (sodium_init() < 0) return Error("libsodium cannot start");
    if (sig.key_id != key.key_id) {
        return Error("the package was signed with another key (" + key_id_text(sig.key_id) +
                     ", expected " + key_id_text(key.key_id) + ")");
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // neither can be swapped without that check failing.
    std::string global(sig.signature.begin(), sig.signature.end());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key.data()) != 0) {
        return Error("the signature's trusted comment is not genuine");
    }
    // This runs only after the global signature holds, so the file name is read from a comment the
    // key has signed.
    if (!comment_names_file(sig.trusted_comment, file_name)) {
        return Error("the signature is not for " + std::string(file_name));
    }
    // Prehashed ("ED") signatures cover the 64-byte BLAKE2b digest, while legacy ("Ed") ones cover
    // every byte of `whole`; this branch is the only place `whole` is used.
    const unsigned char* msg = digest.data();
    size_t msg_len = digest.size();
    if (sig.algorithm == SigAlgorithm::Legacy) {
        msg = reinterpret_cast<const unsigned char*>(whole.data());
        msg_len = whole.size();
    }
    if (crypto_sign_verify_detached(sig.signature.data(), msg, msg_len, key.key.data()) != 0) {
        return Error("the package's signature does not hold");
    }
    return ok();
}

}  // namespace pelka::updater
