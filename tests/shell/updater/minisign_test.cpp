// Signatures made by Debian's minisign with throw-away keys, both algorithms,
// against genuine and tampered packages, signatures, comments and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater/minisign.h"
#include "update_fixture.h"

namespace {

using namespace pelka::updater;
using namespace pelka::testing;

// Checks minisign reading and verification against signatures made at test time by the minisign
// tool, once for each of its two signature algorithms. The MinisignCheck fixture makes two key
// pairs and writes and signs a package. Its check helper then follows the updater's path:
// read_signature, then verify_signature with the digest from digest_of, the package bytes and the
// expected file name. Each tampering case changes one input and expects a specific error text. The
// file tests feed malformed keys and signatures to the readers.
Blake2b512 digest_of(const std::string& bytes) {
    Blake2bHasher h;
    // In pieces, as the download feeds it.
    for (size_t at = 0; at < bytes.size(); at += 7) h.update(std::string_view(bytes).substr(at, 7));
    return h.finish();
}

// Replaces one Base64 character of line `line` of a signature file.
std::string flip_in_line(const std::string& sig, int line, size_t at) {
    std::string out = sig;
    size_t start = 0;
    // Each pass moves start just past the next newline, so start ends at the first character of
    // the zero-based line; at is an offset within that line.
    for (int i = 0; i < line; ++i) start = out.find('\n', start) + 1;
    char& c = out[start + at];
    // Swapping A and B always changes the character and keeps it in the Base64 alphabet, so
    // decoding succeeds and only verification can fail.
    c = c == 'A' ? 'B' : 'A';
    return out;
}

// Parameterised on the legacy flag: false signs with the prehashed algorithm and true with the
// legacy one, as the first test asserts.
class MinisignCheck : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // An empty path means the temporary folder could not be made, and nothing below could
        // work.
        ASSERT_FALSE(dir_.path().empty());
        key_ = make_key(dir_.path());
        other_ = make_key(dir_.path(), "other");
        file_ = dir_.path() / kName;
        // At over 3000 bytes, the package reaches digest_of in many seven-byte pieces.
        package_ = std::string(3000, 'p') + "the package";
        spit(file_, package_);
        sig_text_ = sign(key_, file_, GetParam());
        auto k = read_public_key(key_.pub_text());
        ASSERT_TRUE(k) << k.error().text;
        pub_ = *k;
    }
    pelka::Result<void> check(const std::string& sig_text, const std::string& package,
                              const PublicKey& key, const std::string& name = kName) {
        auto sig = read_signature(sig_text);
        // A reading error is passed on unchanged, so a malformed text fails before any
        // verification.
        if (!sig) return sig.take_error();
        return verify_signature(key, *sig, digest_of(package), package, name);
    }
    static constexpr const char* kName = "pelka-0.6.7-linux-x86_64.tar.gz";
    TempDir dir_;
    MinisignKey key_, other_;
    pelka::testing::upd_fs::path file_;
    std::string package_, sig_text_;
    PublicKey pub_;
};

TEST_P(MinisignCheck, GenuineSignatureHoldsAndEveryTamperingFails) {
    auto sig = read_signature(sig_text_);
    ASSERT_TRUE(sig) << sig.error().text;
    EXPECT_EQ(sig->algorithm, GetParam() ? SigAlgorithm::Legacy : SigAlgorithm::Prehashed);
    auto genuine = check(sig_text_, package_, pub_);
    EXPECT_TRUE(genuine) << genuine.error().text;

    std::string tampered = package_;
    // Flipping the lowest bit of one byte keeps the size, so only the digest comparison can catch
    // it.
    tampered[10] ^= 1;
    auto foreign = read_public_key(other_.pub_text());
    ASSERT_TRUE(foreign);
    // The foreign key with this key's id: only the signature itself can tell.
    PublicKey impostor = *foreign;
    // With the id copied, the key-id comparison passes and only the signature can reject the key.
    impostor.key_id = pub_.key_id;
    // The trusted comment changed after signing (its text, not its Base64).
    std::string comment_changed = sig_text_;
    // The replacement is also 10 characters, so the line keeps its length and only the global
    // signature can notice.
    comment_changed.replace(comment_changed.find("timestamp:"), 10, "timestamq:");

    struct Case {
        const char* name;
        std::string sig;
        std::string package;
        PublicKey key;
        std::string file_name;
        const char* error;
    };
    // The second line of the signature file is the file signature and the fourth the global
    // signature; flip_in_line counts lines from zero.
    const std::vector<Case> cases = {
        {"tampered package", sig_text_, tampered, pub_, kName, "does not hold"},
        {"truncated package", sig_text_, package_.substr(1), pub_, kName, "does not hold"},
        {"tampered file signature", flip_in_line(sig_text_, 1, 30), package_, pub_, kName,
         "not genuine"},
        {"tampered global signature", flip_in_line(sig_text_, 3, 5), package_, pub_, kName,
         "not genuine"},
        {"tampered trusted comment", comment_changed, package_, pub_, kName, "not genuine"},
        {"foreign key", sig_text_, package_, *foreign, kName, "another key"},
        {"foreign key with our key id", sig_text_, package_, impostor, kName, "not genuine"},
        {"comment names another file", sig_text_, package_, pub_, "pelka-0.6.8-linux-x86_64.tar.gz",
         "is not for"},
    };
    for (const auto& c : cases) {
        auto r = check(c.sig, c.package, c.key, c.file_name);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().text.find(c.error), std::string::npos)
            << c.name << ": " << r.error().text;
    }
}

TEST_P(MinisignCheck, RelabelledPackageIsRefusedEvenWithAGenuineSignature) {
    // An old package re-signed by the right key but for another file name
    // cannot be offered as this version.
    const std::string old_name = "pelka-0.6.5-linux-x86_64.tar.gz";
    auto old_file = dir_.path() / old_name;
    spit(old_file, package_);
    std::string old_sig = sign(key_, old_file, GetParam());
    // The old signature holds for its own name, so the refusal below comes only from the name
    // mismatch.
    EXPECT_TRUE(check(old_sig, package_, pub_, old_name));
    auto r = check(old_sig, package_, pub_, kName);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("is not for " + std::string(kName)), std::string::npos);
    // A field that only starts with the name does not count either.
    std::string longer = sign(key_, file_, GetParam(), std::string("file:") + kName + ".old");
    EXPECT_FALSE(check(longer, package_, pub_, kName));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, MinisignCheck, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LegacyEd" : "PrehashedED"; });

TEST(MinisignFiles, MalformedKeysAndSignaturesAreRefused) {
    TempDir dir;
    auto key = make_key(dir.path());
    auto pub = read_public_key_base64(key.pub_base64());
    ASSERT_TRUE(pub) << pub.error().text;
    // The id minisign prints in the key file's comment (it leaves out leading zeros).
    std::string id = key_id_text(pub->key_id);
    EXPECT_EQ(id.size(), 16u);
    id.erase(0, id.find_first_not_of('0'));
    EXPECT_NE(key.pub_text().find("public key " + id + "\n"), std::string::npos) << id;

    for (const char* bad :
         {"", "untrusted comment: x\n", "RWQabc\n", "untrusted comment: x\nnot base64!\n",
          "untrusted comment: x\nRWQ=\n", "comment: x\nRWQ+HFFs\n"}) {
        EXPECT_FALSE(read_public_key(bad)) << bad;
    }
    EXPECT_FALSE(read_public_key_base64("%%%"));
    for (const char* bad : {"", "untrusted comment: x\nRUQ=\ntrusted comment: t\nAAAA\n",
                            "untrusted comment: x\n\ntrusted comment: t\n\n", "junk"}) {
        EXPECT_FALSE(read_signature(bad)) << bad;
    }
    // An algorithm other than "ED" and "Ed".
    std::string raw = std::string("XX") + std::string(8 + 64, '\1');
    std::string text = "untrusted comment: x\n" + base64(raw) + "\ntrusted comment: t\n" +
                       base64(std::string(64, '\2')) + "\n";
    auto r = read_signature(text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("algorithm"), std::string::npos);
}

}  // namespace
