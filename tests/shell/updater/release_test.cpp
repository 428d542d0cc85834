// Versions, the release record and the update addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/updater/release_record.h"
#include "shell/updater/semver.h"
#include "shell/updater/update_address.h"

namespace {

using namespace pelka::updater;

// Covers the updater's text rules. parse_semver and compare_semver handle version order, and
// is_offered decides whether a release is offered to the running version. read_release takes the
// package address and signature from a release record, and the last helpers build and vet update
// addresses. Each test is table-driven, so a new rule is one more row. Nothing here touches the
// file system or the network.
TEST(SemVer, PrecedenceFollowsTheRulesAndALeadingVIsIgnored) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The largest case uses the top value of a 64-bit unsigned integer, so components must be read
    // and compared without overflow.
    const std::vector<Case> cases = {
        {"0.6.6", "0.6.7", -1},
        {"v0.6.7", "0.6.7", 0},
        {"0.6.10", "0.6.9", 1},  // numbers, not text
        {"1.0.0", "0.99.99", 1},
        {"1.0.0-alpha", "1.0.0", -1},  // a pre-release precedes its release
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric identifiers first
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},
        {"1.0.0+build.1", "1.0.0+build.2", 0},  // build metadata plays no part
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const auto& c : cases) {
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        int got = compare_semver(*a, *b);
        // (got > 0) - (got < 0) reduces any result to -1, 0 or 1, so compare_semver only has to
        // answer with the right sign.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        // Comparing the other way round and negating must agree on whether a is the greater.
        EXPECT_EQ(-compare_semver(*b, *a) > 0, c.sign > 0) << c.b << " vs " << c.a;
    }
}

TEST(SemVer, OnlyStrictVersionsAreRead) {
    for (const char* bad :
         {"", "v", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
          "1.2.3-a/b", "1.2.3 ", "../1.2.3", "1.2.x", "vv1.2.3", "18446744073709551616.0.0"}) {
        // Each text breaks one rule: leading zeros in a number or numeric pre-release part, empty
        // identifiers, trailing separators or spaces, too few or too many parts, path characters,
        // a doubled v, or a number past the 64-bit limit.
        EXPECT_FALSE(parse_semver(bad)) << '"' << bad << '"';
    }
    auto v = parse_semver("v2.10.3-rc.1+b.7");
    ASSERT_TRUE(v);
    // text() drops the leading v but keeps the pre-release and build parts.
    EXPECT_EQ(v->text(), "2.10.3-rc.1+b.7");
}

TEST(ReleaseRecord, OnlyANewerVersionAndAPreReleaseOnlyWhereOneRuns) {
    struct Case {
        const char* release;
        const char* running;
        bool offered;
    };
    // A running release is offered only newer releases. A running pre-release is also offered
    // newer pre-releases. Build metadata alone never makes a version newer.
    const std::vector<Case> cases = {
        {"0.6.7", "0.6.6", true},
        {"0.6.6", "0.6.6", false},
        {"0.6.5", "0.6.6", false},
        {"0.6.7-rc.1", "0.6.6", false},  // a release runs: no pre-release
        {"0.7.0-beta.1", "0.6.6", false},
        {"0.6.7-rc.2", "0.6.7-rc.1", true},  // a pre-release runs: the next one
        {"0.6.8-alpha", "0.6.7-rc.1", true},
        {"0.6.7", "0.6.7-rc.1", true},  // and the release it leads to
        {"0.6.7-rc.1", "0.6.7-rc.2", false},
        {"0.6.6", "0.6.7-rc.1", false},
        {"0.6.7+build.2", "0.6.7+build.1", false},
    };
    for (const auto& c : cases) {
        auto release = parse_semver(c.release);
        auto running = parse_semver(c.running);
        ASSERT_TRUE(release && running) << c.release << " / " << c.running;
        EXPECT_EQ(is_offered(*release, *running), c.offered) << c.release << " to " << c.running;
    }
}

TEST(ReleaseRecord, PackageComesFromThePlatformEntryOrTheTop) {
    struct Case {
        const char* name;
        std::string body;
        std::string url;  // expected; empty: the read fails
        std::string signature;
        std::string error;  // part of the error text
    };
    // A platform entry replaces url and signature together. An entry without a signature fails
    // instead of borrowing the top-level one.
    const std::vector<Case> cases = {
        {"top level",
         R"({"version":"0.6.7","notes":"N","pub_date":"2026-11-01T00:00:00Z","url":"https://u/p","signature":"S"})",
         "https://u/p", "S", ""},
        {"platform entry wins",
         R"({"version":"v0.6.7","url":"https://top","signature":"T","platforms":{"linux-x86_64":{"url":"https://plat","signature":"P"}}})",
         "https://plat", "P", ""},
        {"other platforms only: the top",
         R"({"version":"0.6.7","url":"https://top","signature":"T","platforms":{"windows-x86_64":{"url":"https://w","signature":"W"}}})",
         "https://top", "T", ""},
        {"entry without signature is not completed from the top",
         R"({"version":"0.6.7","url":"https://top","signature":"T","platforms":{"linux-x86_64":{"url":"https://plat"}}})",
         "", "", "no signature"},
        {"no url", R"({"version":"0.6.7","signature":"S"})", "", "", "no url"},
        {"no signature", R"({"version":"0.6.7","url":"https://u"})", "", "", "no signature"},
        {"null notes and date",
         R"({"version":"0.6.7","notes":null,"pub_date":null,"url":"https://u","signature":"S"})",
         "https://u", "S", ""},
        {"no version", R"({"url":"https://u","signature":"S"})", "", "", "missing field `version`"},
        {"version not semantic", R"({"version":"latest","url":"https://u","signature":"S"})", "",
         "", "not a semantic version"},
        {"url not a text", R"({"version":"0.6.7","url":5,"signature":"S"})", "", "",
         "invalid type"},
        {"duplicate version", R"({"version":"0.6.7","version":"9.9.9","url":"u","signature":"S"})",
         "", "", "duplicate field `version`"},
        {"not json", "<html>", "", "", "cannot be read"},
    };
    for (const auto& c : cases) {
        // The platform key passed here picks which platforms entry applies.
        auto r = read_release(c.body, "linux-x86_64");
        // An empty expected url marks a row that must fail.
        if (c.url.empty()) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().text.find(c.error), std::string::npos)
                << c.name << ": " << r.error().text;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error().text;
            EXPECT_EQ(r->url, c.url) << c.name;
            EXPECT_EQ(r->signature, c.signature) << c.name;
            EXPECT_EQ(r->version.text(), "0.6.7") << c.name;
        }
    }
    // Notes and date are checked only for the first row, the one that carries both.
    auto r = read_release(cases[0].body, "linux-x86_64");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->notes, "N");
    EXPECT_EQ(r->pub_date, "2026-11-01T00:00:00Z");
}

TEST(UpdateAddress, EndpointIsFilledAndTheHookReplacesOnlyTheServer) {
    const std::string endpoint =
        "https://api.pelka.app/api/pelka/update/{{target}}/{{arch}}/{{current_version}}";
    EXPECT_EQ(fill_endpoint(endpoint, "linux", "x86_64", "0.6.6"),
              "https://api.pelka.app/api/pelka/update/linux/x86_64/0.6.6");
    // with_base swaps the scheme and host for the given base and keeps the path with its
    // placeholders; an empty base leaves the endpoint unchanged.
    EXPECT_EQ(with_base(endpoint, "http://127.0.0.1:4000/"),
              "http://127.0.0.1:4000/api/pelka/update/{{target}}/{{arch}}/{{current_version}}");
    EXPECT_EQ(with_base(endpoint, ""), endpoint);
    // The package name is the version, the fixed linux target and the architecture, in that order.
    EXPECT_EQ(package_file_name("0.6.7", "aarch64"), "pelka-0.6.7-linux-aarch64.tar.gz");
}

TEST(UpdateAddress, HttpsOnlyAndPlainHttpOnlyToThisMachineWhenAllowed) {
    struct Case {
        const char* url;
        bool with_hook;
        bool without_hook;
    };
    // Plain http is accepted only toward loopback hosts and only with the hook set. Hosts that
    // merely begin with a loopback address, or put one before @ as user info, are refused either
    // way, as are other schemes and an https address without a host.
    const std::vector<Case> cases = {
        {"https://api.pelka.app/x", true, true},
        {"HTTPS://api.pelka.app/x", true, true},
        {"http://api.pelka.app/x", false, false},
        {"http://127.0.0.1:8080/p", true, false},
        {"http://127.1.2.3/p", true, false},
        {"http://localhost:9/p", true, false},
        {"http://[::1]:9/p", true, false},
        {"http://127.0.0.1.evil.example/p", false, false},
        {"http://127.0.0.1@evil.example/p", false, false},
        {"http://[::1].evil/p", false, false},
        {"ftp://127.0.0.1/p", false, false},
        {"file:///etc/passwd", false, false},
        {"https://", false, false},
    };
    for (const auto& c : cases) {
        // The second argument says whether the hook is set; without it only https addresses pass.
        EXPECT_EQ(static_cast<bool>(check_fetch_address(c.url, true)), c.with_hook) << c.url;
        EXPECT_EQ(static_cast<bool>(check_fetch_address(c.url, false)), c.without_hook) << c.url;
    }
}

}  // namespace
