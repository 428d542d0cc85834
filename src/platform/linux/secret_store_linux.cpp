#include "platform/linux/secret_store_linux.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace pelka::platform {
namespace {

// Binds every sealed value to this format, so a blob of another kind never opens.
constexpr std::string_view kAssociatedData = "pelka-secret:v1";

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

}  // namespace

std::filesystem::path default_secret_key_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "pelka" / "secret.key";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".config" / "pelka" / "secret.key";
    return {};
}

struct LinuxSecretStore::Keyring {
    std::mutex m;
    std::condition_variable answered;
    std::chrono::steady_clock::time_point deadline;
    bool done = false;
    std::optional<Key> key;
};

namespace {

// Looks our key up in the Secret Service and stores a new one when there is
// none. Blocking D-Bus calls: only ever on the look-up's own thread.
std::optional<std::array<unsigned char, 32>> load_service_key() {
    using Key = std::array<unsigned char, 32>;
    GError* err = nullptr;
    gchar* hex =
        secret_password_lookup_sync(key_schema(), nullptr, &err, "purpose", kPurpose, nullptr);
    if (err) {
        g_error_free(err);
        return std::nullopt;
    }
    if (hex) {
        Key k;
        size_t len = 0;
        int rc = sodium_hex2bin(k.data(), k.size(), hex, std::strlen(hex), nullptr, &len, nullptr);
        secret_password_free(hex);
        // Something else stored under our name: leave it alone, use the file.
        if (rc != 0 || len != k.size()) return std::nullopt;
        return k;
    }
    Key k;
    randombytes_buf(k.data(), k.size());
    char text[2 * 32 + 1];
    sodium_bin2hex(text, sizeof text, k.data(), k.size());
    gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, kLabel,
                                                 text, nullptr, &err, "purpose", kPurpose, nullptr);
    sodium_memzero(text, sizeof text);
    if (err) g_error_free(err);
    if (!stored || err) return std::nullopt;
    return k;
}

}  // namespace

LinuxSecretStore::LinuxSecretStore(SecretStoreOptions options) : options_(std::move(options)) {
    if (options_.key_file.empty()) options_.key_file = default_secret_key_file();
    if (!options_.use_secret_service || !sodium_ready()) return;
    keyring_ = std::make_shared<Keyring>();
    keyring_->deadline = std::chrono::steady_clock::now() + options_.keyring_wait;
    // The thread owns its share of the look-up: a keyring that never answers
    // keeps the thread, never the store.
    std::thread([keyring = keyring_] {
        auto key = load_service_key();
        std::lock_guard lk(keyring->m);
        keyring->key = key;
        keyring->done = true;
        keyring->answered.notify_all();
    }).detach();
}

LinuxSecretStore::~LinuxSecretStore() = default;

std::optional<LinuxSecretStore::Key> LinuxSecretStore::service_key() {
    if (!keyring_) return std::nullopt;
    std::unique_lock lk(keyring_->m);
    keyring_->answered.wait_until(lk, keyring_->deadline, [this] { return keyring_->done; });
    return keyring_->key;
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
    if (auto sk = service_key()) {
        key = *sk;
    } else {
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

Result<std::string> LinuxSecretStore::unprotect(const std::string& sealed) {
    if (!sodium_ready()) return Error(ErrorKind::Other, "libsodium could not be initialised");
    constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    if (sealed.size() < kNonce + kTag)
        return Error(ErrorKind::Parse, "the sealed secret is too short");

    std::vector<Key> keys;
    if (auto sk = service_key()) keys.push_back(*sk);
    {
        std::lock_guard lk(m_);
        if (auto fk = file_key(false)) keys.push_back(fk.value());
    }

    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    std::string plain(sealed.size() - kNonce - kTag, '\0');
    for (auto& key : keys) {
        unsigned long long plen = 0;
        int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr, nonce + kNonce,
            sealed.size() - kNonce, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
            kAssociatedData.size(), nonce, key.data());
        sodium_memzero(key.data(), key.size());
        if (rc == 0) {
            plain.resize(plen);
            return plain;
        }
    }
    return Error(ErrorKind::Other, "the secret cannot be unprotected with this user's keys");
}

Result<void> LinuxSecretStore::clear_service_key_for_testing() {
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
