// The secret store where no Secret Service answers: the key lives in a 0600 file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../core/temp_dir.h"
#include "core/config.h"
#include "platform/linux/secret_store_linux.h"

using pelka::platform::LinuxSecretStore;
using pelka::platform::SecretStoreOptions;
using pelka::testing::read_file;
using pelka::testing::ScopedEnv;
using pelka::testing::TempDir;
using pelka::testing::write_file;

namespace {

// Builds a store with the Secret Service turned off, so every test that uses it works only through
// the key file at the given path and never touches a session bus.
LinuxSecretStore file_store(const std::filesystem::path& key_file) {
    return LinuxSecretStore(SecretStoreOptions{.use_secret_service = false, .key_file = key_file});
}

// Keeps only the permission bits. If stat fails, the zero-initialised struct stays as it is, so a
// missing path reads as mode 0 and fails the mode checks.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(SecretKeyFile, SealsAndOpensEveryKindOfText) {
    TempDir tmp;
    auto store = file_store(tmp / "cfg/pelka/secret.key");
    // The cases cover an empty text, ASCII, multi-byte UTF-8, a 5000-byte text and a text with an
    // embedded NUL. The NUL case needs the explicit length 3, because a plain literal would stop
    // at the NUL.
    for (std::string plain :
         {std::string(), std::string("gsk_abc123"), std::string("žluťoučký kůň"),
          std::string(5000, 'k'), std::string("a\0b", 3)}) {
        auto sealed = store.protect(plain);
        ASSERT_TRUE(sealed.ok()) << sealed.error().text;
        // An empty plain text is found at position 0 of any string, so the leak check is skipped
        // for it.
        if (!plain.empty()) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        auto again = store.protect(plain);
        EXPECT_NE(sealed.value(), again.value());  // a fresh nonce every time
        auto opened = store.unprotect(sealed.value());
        ASSERT_TRUE(opened.ok()) << opened.error().text;
        EXPECT_EQ(opened.value(), plain);
    }
}

TEST(SecretKeyFile, TheKeyIsPrivateAndSurvivesTheProcess) {
    TempDir tmp;
    auto key = tmp / "cfg/pelka/secret.key";
    // The cfg/pelka folders do not exist yet; the first seal creates them together with the key.
    std::string sealed = file_store(key).protect("token").value();
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(key.parent_path()), 0700u);
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(file_store(key).unprotect(sealed).value(), "token");  // a new store, the same key
}

TEST(SecretKeyFile, RefusesWhatItCannotOpen) {
    TempDir tmp;
    auto store = file_store(tmp / "a.key");
    std::string sealed = store.protect("token").value();
    std::string tampered = sealed;
    // Flipping one bit of the last byte must make opening fail, so the sealed form is
    // authenticated and not only encrypted.
    tampered.back() ^= 1;
    EXPECT_FALSE(store.unprotect(tampered).ok());
    EXPECT_FALSE(store.unprotect(sealed.substr(0, 20)).ok());
    EXPECT_FALSE(file_store(tmp / "b.key").unprotect(sealed).ok());  // another user's key
    // A store whose key file is missing can only fail to open, and opening never writes a key
    // file.
    EXPECT_FALSE(file_store(tmp / "missing.key").unprotect(sealed).ok());
    EXPECT_FALSE(std::filesystem::exists(tmp / "missing.key"));  // opening never creates a key
}

TEST(SecretKeyFile, ADamagedKeyFileIsAnError) {
    TempDir tmp;
    // Five bytes is not a valid key. Sealing then fails and leaves the damaged file as it was,
    // rather than replacing it with a fresh key.
    write_file(tmp / "secret.key", "short");
    EXPECT_FALSE(file_store(tmp / "secret.key").protect("token").ok());
    EXPECT_EQ(read_file(tmp / "secret.key"), "short");
}

TEST(SecretKeyFile, DefaultPlaceIsOutsideTheDataFolder) {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg"), home("HOME", "/home/u");
    EXPECT_EQ(pelka::platform::default_secret_key_file(), "/cfg/pelka/secret.key");
    // Once XDG_CONFIG_HOME is unset, the path falls back to HOME/.config/pelka/secret.key.
    ScopedEnv no_xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(pelka::platform::default_secret_key_file(), "/home/u/.config/pelka/secret.key");
}

TEST(SecretKeyFile, FallsBackWhenNoSessionBusAnswers) {
    TempDir tmp;
    // The bus address names a socket that nothing listens on, and DISPLAY is unset. With the
    // default options, which use the Secret Service, the store must still seal through the key
    // file.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (tmp / "no-bus").string()).c_str());
    ScopedEnv display("DISPLAY", nullptr);
    LinuxSecretStore store(SecretStoreOptions{.key_file = tmp / "secret.key"});
    auto sealed = store.protect("token");
    ASSERT_TRUE(sealed.ok()) << sealed.error().text;
    EXPECT_TRUE(std::filesystem::exists(tmp / "secret.key"));
    EXPECT_EQ(store.unprotect(sealed.value()).value(), "token");
}

TEST(SecretKeyFile, ProtectsTheSecretsOfConfigJson) {
    TempDir tmp;
    auto store = file_store(tmp / "secret.key");
    auto c = pelka::default_config();
    c.groq_key = "gsk_plain";
    c.auth_token = "tok";
    // The store passed to config_file_text seals groq_key into a pelka-secret:v1: value. The same
    // store given to parse_config opens it again.
    std::string text = pelka::config_file_text(c, &store).value();
    EXPECT_EQ(text.find("gsk_plain"), std::string::npos);
    EXPECT_NE(text.find(R"("groq_key": "pelka-secret:v1:)"), std::string::npos);
    auto back = pelka::parse_config(text, &store);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->groq_key, "gsk_plain");
    EXPECT_EQ(back->auth_token, "tok");
}
