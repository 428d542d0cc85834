/*
 * Seals a string by adding a tag and hex-encoding its masked bytes, and opens only strings of that
 * exact shape, after the keyring setting has allowed it. A Late answer records the refusal.
 * key_arrives then switches to Answers and tells the registered handler, or remembers the news
 * until on_key_arrived supplies a handler. Handlers run after the lock is released.
 */
#include "platform/fake/fake_secret_store.h"

#include <string_view>

namespace pelka::platform {
namespace {

constexpr std::string_view kTag = "fake-sealed:";
constexpr unsigned char kMask = 0x5A;

}  // namespace

// The tag, then every byte XOR-masked and written as two hex digits.
Result<std::string> FakeSecretStore::protect(const std::string& plain) {
    ++protect_calls;
    if (fail_protect) return Error(ErrorKind::Other, "fake secret store: protect refused");
    static const char* hex = "0123456789abcdef";
    std::string out(kTag);
    for (unsigned char c : plain) {
        // Example: plain "A" (0x41) masks to 0x1B and is written as "1b", so the result is the tag
        // followed by "1b". An empty plain gives the tag alone.
        unsigned char m = c ^ kMask;
        out.push_back(hex[m >> 4]);
        out.push_back(hex[m & 0xF]);
    }
    return out;
}

Result<std::string> FakeSecretStore::unprotect(const std::string& sealed) {
    ++unprotect_calls;
    // The keyring is consulted before the input is examined, so under Late or CannotOpen even a
    // correctly sealed string fails.
    switch (keyring.load()) {
        case Keyring::Answers:
            break;
        case Keyring::Late: {
            std::lock_guard lk(m_);
            refused_ = true;
            return Error(ErrorKind::Unavailable, "fake secret store: the keyring has not answered");
        }
        case Keyring::CannotOpen:
            return Error(ErrorKind::Other, "fake secret store: no key opens it");
    }
    auto bad = [] { return Error(ErrorKind::Other, "fake secret store: not sealed here"); };
    std::string_view s(sealed);
    // An odd number of digits after the tag cannot form byte pairs, so it is refused before the
    // loop reads s[i + 1].
    if (!s.starts_with(kTag) || (s.size() - kTag.size()) % 2 != 0) return bad();
    s.remove_prefix(kTag.size());
    auto nibble = [](char c) -> int {
        // Only lowercase hex is accepted, matching what protect writes; "1B" is refused.
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return bad();
        out.push_back(static_cast<char>(static_cast<unsigned char>((hi << 4) | lo) ^ kMask));
    }
    return out;
}

void FakeSecretStore::on_key_arrived(std::function<void()> handler) {
    std::unique_lock lk(m_);
    handler_ = std::move(handler);
    // Delivers, once, an arrival that came before any handler was registered; otherwise the
    // handler is only stored.
    if (!unseen_ || !handler_) return;
    unseen_ = false;
    auto run = handler_;
    lk.unlock();
    run();
}

void FakeSecretStore::key_arrives() {
    keyring = Keyring::Answers;
    std::unique_lock lk(m_);
    // Without an earlier refusal, the keyring just starts answering and nobody is told.
    if (!refused_) return;
    refused_ = false;
    if (!handler_) {
        unseen_ = true;
        return;
    }
    auto run = handler_;
    lk.unlock();
    run();
}

}  // namespace pelka::platform
