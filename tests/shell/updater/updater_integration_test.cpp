// The updater against the stand-in update server on 127.0.0.1: the check, the
// version rule, the download with its notices, the signature, the install into
// a throw-away user installation, and the built-ins that pages call.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "http_standin.h"
#include "platform/fake/fake_shell.h"
#include "shell/builtins.h"
#include "shell/updater/installer.h"
#include "shell/updater/updater.h"
#include "update_fixture.h"

namespace {

using namespace pelka::updater;
using namespace pelka::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace standin = pelka::standin;

constexpr const char* kArch = "x86_64";
constexpr const char* kCheckPath = "/api/pelka/update/linux/x86_64/0.6.6";

class UpdaterAgainstStandin : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path would send the log and the installation below outside any temporary
        // directory, so the test stops here first.
        ASSERT_FALSE(dir_.path().empty());
        ::setenv("APPDATA", dir_.path().c_str(), 1);  // the program's log lands here
        root_ = dir_.path() / "install";
        make_user_installation(root_, "0.6.6");
        key_ = make_key(dir_.path());
    }

    // The installation is looked up from root_ at call time, so a test that moves root_ must do so
    // before calling this.
    UpdaterConfig config(UpdateLimits limits = {}) {
        UpdaterConfig c;
        // The updater fills the placeholders itself; with target linux, arch x86_64 and version
        // 0.6.6 the result is kCheckPath, which is the only path the record is served on.
        c.endpoint =
            server_.base_url() + "/api/pelka/update/{{target}}/{{arch}}/{{current_version}}";
        c.pubkey_base64 = key_.pub_base64();
        c.current_version = "0.6.6";
        c.arch = kArch;
        c.allow_loopback_http = true;
        c.installation = find_installation(root_ / "versions" / "0.6.6" / "bin" / "pelka");
        c.limits = limits;
        return c;
    }

    // Serves `package` at /pkg/<name> and a record offering `version` with `sig`.
    void offer(const std::string& version, const fs::path& package, const std::string& sig) {
        // The signature is Base64-encoded below, so callers pass the raw contents of a .minisig
        // file or any other raw text.
        const std::string path = "/pkg/" + package.filename().string();
        standin::Reply pkg;
        pkg.body = slurp(package);
        pkg.content_type = "application/gzip";
        server_.always("GET", path, pkg);
        standin::Reply rec;
        rec.body = R"({"version":")" + version + R"(","notes":"Novinky","pub_date":"2026-11-02",)" +
                   R"("platforms":{"linux-x86_64":{"url":")" + server_.base_url() + path +
                   R"(","signature":")" + base64(sig) + R"("}}})";
        server_.always("GET", kCheckPath, rec);
    }

    void offer_genuine(const std::string& version, bool legacy = false) {
        // The package and its .minisig land under dir_, at
        // out/pelka-<version>-linux-x86_64.tar.gz, not under root_, so a test that moves root_
        // still finds the file there.
        auto pkg = make_update_package(dir_.path(), key_, version, kArch, legacy);
        offer(version, pkg, slurp(pkg.string() + ".minisig"));
    }

    // Nothing changed: 0.6.6 current and alone, no staging left.
    void expect_untouched() {
        EXPECT_EQ(current_version(root_), "0.6.6");
        EXPECT_EQ(installed_versions(root_), std::vector<std::string>{"0.6.6"});
        // rfind with position 0 matches only a name that begins with ".staging-", so any staging
        // directory left behind fails the test.
        for (const auto& e : fs::directory_iterator(root_))
            EXPECT_EQ(e.path().filename().string().rfind(".staging-", 0), std::string::npos)
                << e.path();
    }

    TempDir dir_;
    fs::path root_;
    MinisignKey key_;
    standin::HttpStandin server_;
};

TEST_F(UpdaterAgainstStandin, OnlyANewerVersionIsOffered) {
    Updater u(config());
    // Checks only mean something once the updater is offered; otherwise the reason is printed.
    ASSERT_TRUE(u.offered()) << u.not_offered_reason();
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool offered;
        const char* error;  // for a failed check
    };
    const std::string pkg = server_.base_url() + "/p.tar.gz";
    // A newer record carrying this signature field is still offered, so the check does not judge
    // the signature.
    auto record = [&](const std::string& v, const std::string& url) {
        return R"({"version":")" + v + R"(","url":")" + url + R"(","signature":"U0lH"})";
    };
    // A leading "v" is accepted, pre-releases are never offered even above the running version,
    // and 204 means nothing new rather than an error. The 70000 leading spaces keep the JSON
    // valid, so only the 65536-byte cap can refuse that record.
    const std::vector<Case> cases = {
        {"nothing new (204)", 204, "", false, nullptr},
        {"same version", 200, record("0.6.6", pkg), false, nullptr},
        {"older version", 200, record("0.6.5", pkg), false, nullptr},
        {"older with a v", 200, record("v0.6.5", pkg), false, nullptr},
        {"pre-release of the running one", 200, record("0.6.6-rc.1", pkg), false, nullptr},
        {"pre-release of a newer one", 200, record("0.6.7-rc.1", pkg), false, nullptr},
        {"newer", 200, record("v0.6.7", pkg), true, nullptr},
        {"server error", 500, "oops", false, "HTTP 500"},
        {"no url", 200, R"({"version":"0.6.7","signature":"S"})", false, "no url"},
        {"package over plain http elsewhere", 200, record("0.6.7", "http://example.com/p"), false,
         "HTTPS only"},
        {"record too large", 200, std::string(70000, ' ') + record("0.6.7", pkg), false,
         "larger than 65536"},
    };
    for (const auto& c : cases) {
        // Each case's reply must be the only one scripted for the check path.
        server_.clear_scripts();
        server_.always("GET", kCheckPath, {c.status, c.body});
        // One Updater serves every case, so a failed or empty check must leave it usable for the
        // next one.
        auto r = u.check("settings");
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().text.find(c.error), std::string::npos)
                << c.name << ": " << r.error().text;
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error().text;
        // The outer result says whether the check succeeded, the inner optional whether an update
        // is offered.
        EXPECT_EQ(r->has_value(), c.offered) << c.name;
        if (*r) {
            EXPECT_EQ((*r)->version, "0.6.7");
            EXPECT_EQ((*r)->current_version, "0.6.6");
        }
    }
    // The placeholders were filled with the target, the architecture and the version.
    for (const auto& req : server_.requests()) EXPECT_EQ(req.path, kCheckPath);
}

TEST_F(UpdaterAgainstStandin, GenuinePackageIsInstalledWithItsNotices) {
    // The same install is run once with a package and signature from make_update_package without
    // the legacy flag and once with it.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        // The first pass installs 0.6.7, so each pass starts from its own fresh installation of
        // 0.6.6.
        TempDir again;
        root_ = again.path() / "install";
        make_user_installation(root_, "0.6.6");
        offer_genuine("0.6.7", legacy);
        // Built after root_ moved, so the installation is found in this pass's root.
        Updater u(config());
        auto found = u.check("settings");
        ASSERT_TRUE(found && *found) << (found ? "nothing offered" : found.error().text);
        EXPECT_EQ((*found)->body, "Novinky");
        EXPECT_EQ((*found)->date, "2026-11-02");

        std::vector<UpdateEvent> events;
        auto r = u.download_and_install("settings", (*found)->rid,
                                        [&](const UpdateEvent& e) { events.push_back(e); });
        ASSERT_TRUE(r) << r.error().text;
        const uint64_t size =
            fs::file_size(dir_.path() / "out" / "pelka-0.6.7-linux-x86_64.tar.gz");
        // The notices must be Started with the package length, then only Progress notices whose
        // lengths add up to that length, then Finished; a Progress without a length counts as
        // zero.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().kind, UpdateEvent::Kind::Started);
        EXPECT_EQ(events.front().length, size);
        EXPECT_EQ(events.back().kind, UpdateEvent::Kind::Finished);
        uint64_t received = 0;
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, UpdateEvent::Kind::Progress);
            received += events[i].length.value_or(0);
        }
        EXPECT_EQ(received, size);

        EXPECT_EQ(current_version(root_), "0.6.7");
        EXPECT_EQ(slurp(root_ / "current" / "bin" / "pelka"), "#!/bin/sh\necho pelka 0.6.7\n");
        auto versions = installed_versions(root_);
        // Sorted so that the comparison does not depend on the order installed_versions lists
        // them.
        std::sort(versions.begin(), versions.end());
        EXPECT_EQ(versions, (std::vector<std::string>{"0.6.6", "0.6.7"}));  // the previous kept
        // Installed once: the object stays open but a second install has nothing newer to do.
        EXPECT_FALSE(u.download_and_install("settings", (*found)->rid, {}));
        EXPECT_EQ(current_version(root_), "0.6.7");
    }
}

TEST_F(UpdaterAgainstStandin, RefusedPackagesChangeNothingAndTheUpdateCanBeRetried) {
    auto good = make_update_package(dir_.path(), key_, "0.6.7", kArch);
    const std::string good_sig = slurp(good.string() + ".minisig");
    // An older package, genuinely signed, relabelled as 0.6.7.
    auto old = make_update_package(dir_.path(), key_, "0.6.5", kArch);
    // The older package's bytes under the 0.6.7 file name, with their own genuine signature.
    auto relabelled = dir_.path() / "relabelled" / good.filename();
    spit(relabelled, slurp(old));
    // Signed by a key the program does not carry.
    TempDir foreign_dir;
    auto foreign = make_key(foreign_dir.path());
    auto foreign_pkg = dir_.path() / "foreign" / good.filename();
    spit(foreign_pkg, slurp(good));
    const std::string foreign_sig = sign(foreign, foreign_pkg);
    auto tampered = dir_.path() / "tampered" / good.filename();
    std::string bytes = slurp(good);
    // Flips one bit of the middle byte, so the good signature no longer matches the bytes.
    bytes[bytes.size() / 2] ^= 0x20;
    spit(tampered, bytes);
    // A genuine signature over a package that holds no program.
    auto empty_tree = dir_.path() / "empty-tree";
    // The tree holds only share/x, so the package unpacks without bin/pelka.
    spit(empty_tree / "share" / "x", "");
    auto hollow = dir_.path() / "hollow" / good.filename();
    fs::create_directories(hollow.parent_path());
    ASSERT_EQ(std::system(
                  ("tar -C " + quoted(empty_tree) + " -czf " + quoted(hollow) + " share").c_str()),
              0);
    const std::string hollow_sig = sign(key_, hollow);
    // A genuine signature over a package with a sparse file of 64 GiB.
    auto sparse = dir_.path() / "sparse" / good.filename();
    write_tar_gz(sparse,
                 {{"bin/pelka", "#!/bin/sh\n", 0755}, {"share/big", "x", 0644, int64_t{64} << 30}});
    const std::string sparse_sig = sign(key_, sparse);

    struct Case {
        const char* name;
        fs::path package;
        std::string sig;
        UpdateLimits limits;
        const char* error;
    };
    UpdateLimits small;
    // 100 bytes is below the size of the genuine package, so the download is refused by size
    // alone.
    small.package_bytes = 100;
    const std::vector<Case> cases = {
        {"tampered package", tampered, good_sig, {}, "does not hold"},
        {"relabelled older package",
         relabelled,
         slurp(old.string() + ".minisig"),
         {},
         "is not for"},
        {"foreign key", foreign_pkg, foreign_sig, {}, "another key"},
        {"no program inside", hollow, hollow_sig, {}, "no program"},
        {"a sparse file past the unpack cap", sparse, sparse_sig, {}, "size limit"},
        {"larger than the cap", good, good_sig, small, "larger than 100 bytes"},
        {"signature not Base64", good, "\x01not a signature", {}, "signature cannot be read"},
    };
    for (const auto& c : cases) {
        offer("0.6.7", c.package, c.sig);
        Updater u(config(c.limits));
        auto found = u.check("settings");
        ASSERT_TRUE(found && *found) << c.name;
        auto r = u.download_and_install("settings", (*found)->rid, {});
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().text.find(c.error), std::string::npos)
            << c.name << ": " << r.error().text;
        // Every refusal must leave 0.6.6 current and alone, with no staging directory.
        expect_untouched();

        // The update object keeps the record's signature: where that was the genuine
        // one, the same object installs once the server serves the genuine package.
        if (c.sig != good_sig || c.limits.package_bytes != UpdateLimits{}.package_bytes) continue;
        offer("0.6.7", good, good_sig);
        auto retry = u.download_and_install("settings", (*found)->rid, {});
        ASSERT_TRUE(retry) << c.name << ": " << retry.error().text;
        EXPECT_EQ(current_version(root_), "0.6.7");
        // Back to 0.6.6 for the next case.
        fs::remove(root_ / "current");
        fs::create_symlink("versions/0.6.6", root_ / "current");
        fs::remove_all(root_ / "versions" / "0.6.7");
    }
}

TEST_F(UpdaterAgainstStandin, OneInstallAtATime) {
    offer_genuine("0.6.7");
    Updater u(config());
    // Two checks from two pages give two separate update objects for the same version.
    auto a = u.check("settings");
    auto b = u.check("menu");
    ASSERT_TRUE(a && *a && b && *b);
    // Hold the first download until the second request has been refused.
    standin::Reply slow;
    slow.body = slurp(dir_.path() / "out" / "pelka-0.6.7-linux-x86_64.tar.gz");
    slow.delay = 1s;
    server_.queue("GET", "/pkg/pelka-0.6.7-linux-x86_64.tar.gz", slow);
    std::atomic<bool> started{false};
    auto first = std::async(std::launch::async, [&] {
        started = true;
        return u.download_and_install("settings", (*a)->rid, {});
    });
    // After the two checks and the first download's request, the first install is known to be in
    // flight.
    ASSERT_TRUE(server_.wait_for_requests(3, 10s));  // two checks and the first download
    auto second = u.download_and_install("menu", (*b)->rid, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "another update is being installed");
    // The refused second install must not disturb the first, which still completes.
    auto r = first.get();
    EXPECT_TRUE(r) << r.error().text;
}

TEST_F(UpdaterAgainstStandin, NotOfferedWithoutAKeyOrOutsideAUserInstallation) {
    auto c = config();
    c.pubkey_base64.clear();
    EXPECT_FALSE(Updater(c).offered());
    c = config();
    // A value that is not taken as a key leaves the updater not offered, just as an empty one
    // does.
    c.pubkey_base64 = "bm90IGEga2V5";
    EXPECT_FALSE(Updater(c).offered());
    c = config();
    c.installation.kind = InstallKind::System;
    Updater system(c);
    EXPECT_FALSE(system.offered());
    EXPECT_FALSE(system.check("settings"));
    // Neither the missing or unusable keys nor the system installation led to any request.
    EXPECT_TRUE(server_.requests().empty());
    // Plain http is taken only with the test hook's permission.
    c = config();
    // Without the loopback allowance the http endpoint is refused before any request is made.
    c.allow_loopback_http = false;
    Updater strict(c);
    auto r = strict.check("settings");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("HTTPS only"), std::string::npos);
    EXPECT_TRUE(server_.requests().empty());
}

// The built-ins as pages call them: notices reach the calling page's channel
// only, update objects belong to the page that got them, and a page's open
// objects are bounded.
TEST_F(UpdaterAgainstStandin, BuiltinsAnswerThePageAndNotifyOnlyIt) {
    offer_genuine("0.6.7");
    UpdateLimits limits;
    // Room for two open update objects per page, which the three checks near the end exceed.
    limits.open_updates_per_page = 2;
    Updater u(config(limits));
    pelka::platform::FakeShell shell;
    shell.add_window("settings");
    shell.add_window("menu");
    pelka::AppHandle app;
    app.shell = &shell;
    pelka::shell::ShellServices services;
    services.updater = &u;
    // Each call runs a built-in as the page `window` would; arguments that do not parse as JSON
    // fail the test.
    auto run = [&](std::string_view window, std::string_view name, const std::string& args) {
        pelka::shell::Call call{app, services, window};
        auto parsed = pelka::json::parse(args);
        EXPECT_TRUE(parsed);
        return pelka::shell::run_builtin(call, name, *parsed);
    };

    auto checked = run("settings", "plugin:updater|check", "{}");
    ASSERT_TRUE(checked) << checked.error().text;
    // The first check opens update 1 in the settings page.
    EXPECT_EQ(
        *checked,
        R"({"available":true,"body":"Novinky","currentVersion":"0.6.6","date":"2026-11-02","rid":1,"version":"0.6.7"})");
    // Another page cannot use or close this page's update.
    auto foreign = run("menu", "plugin:updater|download_and_install", R"({"rid":1,"onEvent":5})");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().text, "no update 1 is open in this page");
    // Closing another page's update also fails and leaves update 1 open.
    EXPECT_FALSE(run("menu", "plugin:resources|close", R"({"rid":1})"));
    // A rid given as a string is refused.
    EXPECT_FALSE(run("settings", "plugin:updater|download_and_install", R"({"rid":"1"})"));

    auto installed =
        run("settings", "plugin:updater|download_and_install", R"({"rid":1,"onEvent":7})");
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(*installed, "null");
    auto messages = shell.page_messages();
    ASSERT_GE(messages.size(), 3u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.window, "settings");
        EXPECT_EQ(m.channel, 7u);
    }
    const uint64_t size = fs::file_size(dir_.path() / "out" / "pelka-0.6.7-linux-x86_64.tar.gz");
    EXPECT_EQ(messages.front().payload,
              R"({"event":"Started","data":{"contentLength":)" + std::to_string(size) + "}}");
    EXPECT_EQ(messages[1].payload.rfind(R"({"event":"Progress","data":{"chunkLength":)", 0), 0u);
    EXPECT_EQ(messages.back().payload, R"({"event":"Finished"})");
    // The notices reached only the settings page's channel and nothing was broadcast to every
    // page.
    EXPECT_TRUE(shell.events().empty());  // nothing went to every page

    EXPECT_TRUE(run("settings", "plugin:resources|close", R"({"rid":1})"));
    // A closed update is gone, so closing it again fails.
    EXPECT_FALSE(run("settings", "plugin:resources|close", R"({"rid":1})"));

    // Three checks with room for two: the oldest goes.
    fs::remove(root_ / "current");
    fs::create_symlink("versions/0.6.6", root_ / "current");
    // The three checks open updates 2, 3 and 4 in the menu page; with room for two, update 2 is
    // dropped.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run("menu", "plugin:updater|check", "{}"));
    EXPECT_FALSE(run("menu", "plugin:resources|close", R"({"rid":2})"));
    EXPECT_TRUE(run("menu", "plugin:resources|close", R"({"rid":3})"));
    EXPECT_TRUE(run("menu", "plugin:resources|close", R"({"rid":4})"));

    // Without an updater the built-ins answer that it is not available.
    services.updater = nullptr;
    auto none = run("settings", "plugin:updater|check", "{}");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "the updater is not available");
}

}  // namespace
