// The secret store against the keyring of the test desktop (scripts/desktop-session).
#include <gtest/gtest.h>

#include "../core/temp_dir.h"
#include "platform/linux/secret_store_linux.h"

using pelka::platform::LinuxSecretStore;
using pelka::platform::SecretStoreOptions;
using pelka::testing::TempDir;

namespace {

// The service's key is cleared before each test and again after, so no test inherits one; SetUp
// fails if the keyring refuses the clearing.
struct KeyringTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(LinuxSecretStore::clear_service_key_for_testing().ok()); }
    void TearDown() override { (void)LinuxSecretStore::clear_service_key_for_testing(); }
    TempDir tmp;
};

}  // namespace

TEST_F(KeyringTest, KeepsTheKeyInTheSecretService) {
    std::string sealed;
    {
        // The store is scoped so the later unprotect uses a fresh store, whose key can only come
        // from the keyring.
        LinuxSecretStore store(SecretStoreOptions{.key_file = tmp / "secret.key"});
        auto r = store.protect("token");
        ASSERT_TRUE(r.ok()) << r.error().text;
        sealed = r.value();
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "secret.key"));  // the keyring answered
    LinuxSecretStore later(SecretStoreOptions{.key_file = tmp / "secret.key"});
    auto opened = later.unprotect(sealed);
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    EXPECT_EQ(opened.value(), "token");

    // Once the keyring's key is removed, with no key file written, nothing can open the earlier
    // sealed text.
    ASSERT_TRUE(LinuxSecretStore::clear_service_key_for_testing().ok());
    LinuxSecretStore key_gone(SecretStoreOptions{.key_file = tmp / "secret.key"});
    EXPECT_FALSE(key_gone.unprotect(sealed).ok());
}

TEST_F(KeyringTest, OpensWhatWasSealedBeforeTheKeyringAnswered) {
    // With the service turned off, sealing relies on the key file.
    LinuxSecretStore without(
        SecretStoreOptions{.use_secret_service = false, .key_file = tmp / "secret.key"});
    std::string old = without.protect("old-token").value();

    // A store using the service must still open that older text alongside what it seals itself.
    LinuxSecretStore with(SecretStoreOptions{.key_file = tmp / "secret.key"});
    std::string fresh = with.protect("new-token").value();
    EXPECT_EQ(with.unprotect(old).value(), "old-token");
    EXPECT_EQ(with.unprotect(fresh).value(), "new-token");
}
