#include "platform/linux/secret_store_linux.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/linux/keyring_key.h"

namespace pelka::platform {

struct KeyringLookUp {
    enum class State {
        Idle,      // not asked
        Asking,    // the first try of a look-up runs: callers wait for it
        Retrying,  // a try got no answer; the next follows after a pause
        Found,     // `key` holds the keyring's key
        None,      // the keyring answered that it holds no key of ours
    };

    std::mutex m;
    std::condition_variable changed;
    State state = State::Idle;
    std::optional<KeyringKeyBytes> key;
    std::chrono::steady_clock::time_point deadline;
    bool make = false;            // a seal wants a key made where none is stored
    bool make_failed = false;     // none can be made: seals use the key file
    bool prompt_refused = false;  // an unlock prompt was refused: never prompt again
    bool opening_waits = false;   // an opening was answered Unavailable
    bool stopping = false;        // the store is gone
    std::chrono::milliseconds retry_first{0};
    std::chrono::milliseconds retry_max{0};

    // Held while the handler runs, so that the store's end waits for it.
    std::mutex handler_m;
    std::function<void()> handler;
    bool unseen = false;  // a key arrived with no handler to tell
};

namespace {

// Binds every sealed value to this format, so a blob of another kind never opens.
constexpr std::string_view kAssociatedData = "pelka-secret:v1";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string errno_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

Result<void> write_all(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return Error(ErrorKind::Io, errno_text(errno));
        p += w;
        n -= static_cast<size_t>(w);
    }
    return ok();
}

void announce_arrival(KeyringLookUp& k) {
    std::lock_guard hl(k.handler_m);
    if (k.handler)
        k.handler();
    else
        k.unseen = true;
}

// The look-up's thread: asks the keyring until it answers. Blocking D-Bus
// calls happen only here. The thread owns its share of the look-up, so a
// keyring that never answers keeps the thread, never the store.
void run_look_up(std::shared_ptr<KeyringLookUp> k) {
    using Outcome = KeyringAnswer::Outcome;
    using State = KeyringLookUp::State;
    auto pause = k->retry_first;
    std::unique_lock lk(k->m);
    while (!k->stopping) {
        const bool make = k->make;
        const bool unlock = !k->prompt_refused;
        lk.unlock();
        KeyringAnswer answer = ask_keyring(make, unlock);
        lk.lock();
        switch (answer.outcome) {
            case Outcome::Found:
            case Outcome::Made: {
                k->key = answer.key;
                sodium_memzero(answer.key.data(), answer.key.size());
                k->state = State::Found;
                // A key just made opens nothing that waited.
                const bool tell = answer.outcome == Outcome::Found && k->opening_waits;
                k->opening_waits = false;
                k->changed.notify_all();
                lk.unlock();
                if (tell) announce_arrival(*k);
                return;
            }
            case Outcome::NoneStored:
                if (k->make) continue;  // a seal came meanwhile: make one now
                k->state = State::None;
                k->changed.notify_all();
                return;
            case Outcome::Unusable:
            case Outcome::MakeFailed:
                k->state = State::None;
                k->make_failed = true;
                k->changed.notify_all();
                return;
            case Outcome::Locked:
                if (unlock) k->prompt_refused = true;
                [[fallthrough]];
            case Outcome::NoAnswer:
                k->state = State::Retrying;
                k->changed.notify_all();
                k->changed.wait_for(lk, pause, [&] { return k->stopping; });
                pause = std::min(pause * 2, k->retry_max);
                break;
        }
    }
}

}  // namespace

std::filesystem::path default_secret_key_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "pelka" / "secret.key";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".config" / "pelka" / "secret.key";
    return {};
}

LinuxSecretStore::LinuxSecretStore(SecretStoreOptions options) : options_(std::move(options)) {
    if (options_.key_file.empty()) options_.key_file = default_secret_key_file();
    if (!options_.use_secret_service) return;
    keyring_ = std::make_shared<KeyringLookUp>();
    keyring_->retry_first = options_.retry_first;
    keyring_->retry_max = std::max(options_.retry_max, options_.retry_first);
}

LinuxSecretStore::~LinuxSecretStore() {
    if (!keyring_) return;
    {
        std::lock_guard lk(keyring_->m);
        keyring_->stopping = true;
        keyring_->changed.notify_all();
    }
    std::lock_guard hl(keyring_->handler_m);
    keyring_->handler = nullptr;
}

void LinuxSecretStore::on_key_arrived(std::function<void()> handler) {
    if (!keyring_) return;  // without the keyring no key ever arrives
    std::lock_guard hl(keyring_->handler_m);
    keyring_->handler = std::move(handler);
    if (keyring_->unseen && keyring_->handler) {
        keyring_->unseen = false;
        keyring_->handler();
    }
}

std::optional<LinuxSecretStore::Key> LinuxSecretStore::service_key(Need need, bool* pending) {
    using State = KeyringLookUp::State;
    *pending = false;
    if (!keyring_ || !sodium_ready()) return std::nullopt;
    KeyringLookUp& k = *keyring_;
    std::unique_lock lk(k.m);
    if (k.key) return k.key;
    if (need == Need::Seal) {
        if (k.make_failed) return std::nullopt;
        k.make = true;
    }
    // An opening takes the keyring's "none" as its answer; a seal asks again
    // to have a key made.
    if (k.state == State::Idle || (k.state == State::None && need == Need::Seal)) {
        k.state = State::Asking;
        k.deadline = std::chrono::steady_clock::now() + options_.keyring_wait;
        try {
            std::thread(run_look_up, keyring_).detach();
        } catch (const std::system_error&) {
            k.state = State::Idle;  // no thread: asked again by the next caller
            *pending = true;
            return std::nullopt;
        }
    }
    k.changed.wait_until(lk, k.deadline, [&] { return k.state != State::Asking; });
    if (k.key) return k.key;
    *pending = k.state != State::None;
    // Whoever is answered "not yet" hears of the key once it arrives.
    if (*pending && need == Need::Open) k.opening_waits = true;
    return std::nullopt;
}

Result<LinuxSecretStore::Key> LinuxSecretStore::file_key(bool create) {
    if (file_key_) return *file_key_;
    const auto& path = options_.key_file;
    if (path.empty())
        return Error(ErrorKind::Io, "no place for the secret key file (HOME is not set)");

    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        Key k;
        ssize_t n;
        do n = ::read(fd, k.data(), k.size());
        while (n < 0 && errno == EINTR);
        unsigned char extra;
        ssize_t more = ::read(fd, &extra, 1);
        ::close(fd);
        if (n != static_cast<ssize_t>(k.size()) || more != 0)
            return Error(ErrorKind::Io, "the secret key file " + path.string() + " is damaged");
        file_key_ = k;
        return k;
    }
    if (errno != ENOENT) return Error(ErrorKind::Io, path.string() + ": " + errno_text(errno));
    if (!create) return Error(ErrorKind::Io, "no secret key file at " + path.string());

    std::error_code ec;
    auto dir = path.parent_path();
    if (!std::filesystem::exists(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) return Error(ErrorKind::Io, dir.string() + ": " + ec.message());
        ::chmod(dir.c_str(), 0700);
    }
    // Written whole to a private temporary file, then linked into place: a
    // reader never sees half a key, and a key that appeared meanwhile wins.
    std::string tmpl = (dir / ".secret.key.XXXXXX").string();
    int tfd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // mode 0600
    if (tfd < 0) return Error(ErrorKind::Io, dir.string() + ": " + errno_text(errno));
    Key k;
    randombytes_buf(k.data(), k.size());
    auto written = write_all(tfd, k.data(), k.size());
    if (written && ::fsync(tfd) != 0) written = Error(ErrorKind::Io, errno_text(errno));
    ::close(tfd);
    if (!written) {
        ::unlink(tmpl.c_str());
        return written.take_error();
    }
    int linked = ::link(tmpl.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(tmpl.c_str());
    if (linked != 0) {
        if (link_errno == EEXIST) return file_key(false);
        return Error(ErrorKind::Io, path.string() + ": " + errno_text(link_errno));
    }
    file_key_ = k;
    return k;
}

Result<std::string> LinuxSecretStore::protect(const std::string& plain) {
    if (!sodium_ready()) return Error(ErrorKind::Other, "libsodium could not be initialised");
    Key key;
    bool pending = false;
    if (auto sk = service_key(Need::Seal, &pending)) {
        key = *sk;
    } else {
        // The keyring has no key for us or did not answer in time: a new
        // secret is sealed with the key file rather than lost or kept plain.
        std::lock_guard lk(m_);
        auto fk = file_key(true);
        if (!fk)
            return Error(ErrorKind::Io, "no key to protect the secret with: " + fk.error().text);
        key = fk.value();
    }
    constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    std::string out(kNonce + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, kNonce);
    unsigned long long clen = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonce, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(kAssociatedData.data()), kAssociatedData.size(),
        nullptr, nonce, key.data());
    sodium_memzero(key.data(), key.size());
    out.resize(kNonce + clen);
    return out;
}

namespace {

// The plain text of `sealed` under `key`, or nothing when the key does not open it.
std::optional<std::string> open_with(const std::string& sealed,
                                     std::array<unsigned char, 32>& key) {
    constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(sealed.size() - kNonce - kTag, '\0');
    unsigned long long plen = 0;
    int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr, nonce + kNonce,
        sealed.size() - kNonce, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
        kAssociatedData.size(), nonce, key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0) return std::nullopt;
    plain.resize(plen);
    return plain;
}

}  // namespace

Result<std::string> LinuxSecretStore::unprotect(const std::string& sealed) {
    if (!sodium_ready()) return Error(ErrorKind::Other, "libsodium could not be initialised");
    constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (sealed.size() < kNonce + kTag)
        return Error(ErrorKind::Parse, "the sealed secret is too short");

    // The key file first: what it opens never needs the keyring.
    std::optional<Key> fk;
    {
        std::lock_guard lk(m_);
        if (auto k = file_key(false)) fk = k.value();
    }
    if (fk) {
        if (auto plain = open_with(sealed, *fk)) return std::move(*plain);
    }
    bool pending = false;
    if (auto sk = service_key(Need::Open, &pending)) {
        if (auto plain = open_with(sealed, *sk)) return std::move(*plain);
    }
    if (pending)
        return Error(ErrorKind::Unavailable,
                     "the keyring has not answered yet; the secret stays sealed");
    return Error(ErrorKind::Other, "the secret cannot be unprotected with this user's keys");
}

Result<void> LinuxSecretStore::clear_service_key_for_testing() {
    return clear_keyring_key();
}

}  // namespace pelka::platform
