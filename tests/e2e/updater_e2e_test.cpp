// The real program updating itself on the test desktop (scripts/desktop-session).
// Two builds of the program that differ only in their version (0.6.6 and
// 0.6.7) carry a throw-away update key made when the build was configured. The
// test packs each the way scripts/package does (cmake --install, then
// scripts/make-update-package), installs 0.6.6 as a user installation with
// scripts/install-user, and runs it with the stand-in update server. The page
// script drives window.__PELKA__.updater from the settings page and reports
// one line per step, "<window> <text>".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "http_standin.h"
#include "shell/updater/update_address.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pelka::testing::read_file;
using pelka::testing::wait_until;

constexpr auto kPatience = 40s;

// Checks once the settings page loads; installs what it finds, retrying every
// second after a failure, and restarts the program when the install is done.
const char* kPageScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  if (location.pathname !== '/settings.html') return;
  rep('version ' + P.version);
  rep('updater ' + (P.updater === null ? 'null' : typeof P.updater.check));
  if (!P.updater) return;
  P.updater.check().then(function (u) {
    if (!u) { rep('check none'); return; }
    rep('check ' + u.version + ' from ' + u.currentVersion + ' available ' + u.available +
        ' notes ' + u.body);
    var attempt = function () {
      var total = null, received = 0, finished = 0;
      u.downloadAndInstall(function (e) {
        if (e.event === 'Started') total = e.data.contentLength;
        else if (e.event === 'Progress') received += e.data.chunkLength;
        else if (e.event === 'Finished') finished += 1;
      }).then(function () {
        rep('installed total ' + total + ' received ' + received + ' finished ' + finished);
        return P.relaunch();
      }, function (err) {
        rep('install failed ' + err);
        setTimeout(attempt, 1000);
      });
    };
    attempt();
  }, function (e) { rep('check failed ' + e); });
})();
)JS";

int sh(const std::string& cmd) {
    return std::system(cmd.c_str());
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Made once for the suite: the two packages, and a tampered copy of the newer one.
struct Packages {
    fs::path dir;
    fs::path a, b, b_sig, b_tampered;
};

class UpdaterOnTheDesktop : public ::testing::Test {
  protected:
    // The packages live in the build folder and are made again only when a
    // program is newer than its package (each test runs in a process of its own).
    static void SetUpTestSuite() {
        packages_ = new Packages;
        packages_->dir = fs::path(PELKA_BINARY_DIR) / "tests" / "e2e" / "update-packages";
        const std::string arch(pelka::updater::build_arch());
        const fs::path key = fs::path(PELKA_UPDATE_TEST_KEY_DIR) / "test.key";
        auto pack = [&](const char* program, const char* version) {
            const fs::path out = packages_->dir / "out";
            const fs::path made =
                out / ("pelka-" + std::string(version) + "-linux-" + arch + ".tar.gz");
            std::error_code ec;
            if (fs::exists(made, ec) && fs::last_write_time(made) > fs::last_write_time(program))
                return made;
            fs::path tree = packages_->dir / (std::string("tree-") + version);
            fs::remove_all(tree, ec);
            EXPECT_EQ(sh("cmake --install " + q(PELKA_BINARY_DIR) + " --prefix " + q(tree) +
                         " >/dev/null"),
                      0);
            // Stripped, as the installed program is.
            EXPECT_EQ(sh("strip -o " + q(tree / "bin" / "pelka") + " " + q(program)), 0);
            EXPECT_EQ(sh(std::string(PELKA_SOURCE_DIR) + "/scripts/make-update-package " + q(tree) +
                         " " + version + " " + arch + " " + q(key) + " " + q(out) + " >/dev/null"),
                      0);
            fs::remove_all(tree, ec);
            return made;
        };
        packages_->a = pack(PELKA_PROGRAM_A, "0.6.6");
        packages_->b = pack(PELKA_PROGRAM_B, "0.6.7");
        packages_->b_sig = packages_->b.string() + ".minisig";
        std::string bytes = read_file(packages_->b);
        bytes[bytes.size() / 2] ^= 0x01;
        packages_->b_tampered = packages_->dir / "tampered.tar.gz";
        std::ofstream(packages_->b_tampered, std::ios::binary) << bytes;
    }
    static void TearDownTestSuite() { delete packages_; }

    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/desktop-session";
        ASSERT_TRUE(fs::exists(packages_->a) && fs::exists(packages_->b));
        char tmpl[] = "/tmp/pelka-upd-run.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "appdata" / "Pelka");
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);
        pelka::testing::TestConfig config;
        config.backend_url = server_.base_url();
        const fs::path config_file = root_ / "appdata" / "Pelka" / "config.json";
        pelka::testing::write_config(config_file, config);
        // Start at login on: its entry must name the installation's stable path.
        std::string text = read_file(config_file);
        const std::string off = "\"autostart\": false";
        text.replace(text.find(off), off.size(), "\"autostart\": true");
        std::ofstream(config_file) << text;
        std::ofstream(root_ / "page.js") << kPageScript;
        // The user installation of 0.6.6, made as a user makes it.
        ASSERT_EQ(sh(std::string(PELKA_SOURCE_DIR) + "/scripts/install-user --prefix " +
                     q(root_ / "local") + " " + q(packages_->a) + " >/dev/null"),
                  0);
        lib_ = root_ / "local" / "lib" / "pelka";
    }
    void TearDown() override {
        program_.reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    void start(const fs::path& program) {
        program_ = std::make_unique<pelka::testing::Program>(
            program.string(),
            std::map<std::string, std::string>{{"APPDATA", (root_ / "appdata").string()},
                                               {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                               {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                               {"PELKA_TEST_UPDATE_URL", server_.base_url()},
                                               {"PELKA_TEST_SCRIPT", (root_ / "page.js").string()},
                                               {"PELKA_TEST_OUT", (root_ / "out.txt").string()}});
        ASSERT_TRUE(program_->started());
    }

    // Offers `version` at the check address of 0.6.6 with `package` and the
    // signature of the genuine 0.6.7 package.
    void offer(const std::string& version, const fs::path& package) {
        pelka::standin::Reply pkg;
        pkg.body = read_file(package);
        pkg.content_type = "application/gzip";
        server_.always("GET", "/pkg/" + packages_->b.filename().string(), pkg);
        std::string sig = read_file(packages_->b_sig);
        std::string b64(((sig.size() + 2) / 3) * 4 + 1, '\0');
        {
            // Base64 by the shell's own tool, as a publisher would.
            std::ofstream(root_ / "sig") << sig;
            FILE* p = ::popen(("base64 -w0 " + q(root_ / "sig")).c_str(), "r");
            ASSERT_NE(p, nullptr);
            size_t n = std::fread(b64.data(), 1, b64.size(), p);
            ::pclose(p);
            b64.resize(n);
        }
        pelka::standin::Reply rec;
        rec.body = R"({"version":")" + version + R"(","notes":"Opravy","pub_date":"2026-11-02",)" +
                   R"("url":")" + server_.base_url() + "/pkg/" + packages_->b.filename().string() +
                   R"(","signature":")" + b64 + R"("})";
        server_.always("GET", check_path("0.6.6"), rec);
    }

    static std::string check_path(const std::string& version) {
        return "/api/pelka/update/linux/" + std::string(pelka::updater::build_arch()) + "/" +
               version;
    }

    std::string report() const { return read_file(root_ / "out.txt"); }
    bool has_line(const std::string& line) const {
        std::ifstream in(root_ / "out.txt");
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }
    bool has_prefix(const std::string& prefix) const {
        std::ifstream in(root_ / "out.txt");
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
    bool line_comes(const std::string& line) {
        return wait_until([&] { return has_line(line); }, kPatience);
    }
    std::string current() const {
        std::error_code ec;
        return fs::read_symlink(lib_ / "current", ec).string();
    }
    std::vector<std::string> versions() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(lib_ / "versions"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static Packages* packages_;
    pelka::standin::HttpStandin server_;
    fs::path root_, lib_;
    std::unique_ptr<pelka::testing::Program> program_;
};

Packages* UpdaterOnTheDesktop::packages_ = nullptr;

TEST_F(UpdaterOnTheDesktop, OlderVersionIsNotOfferedAndABuildTreeHasNoUpdater) {
    // The same program outside a user installation offers no updater.
    start(PELKA_PROGRAM_A);
    ASSERT_TRUE(line_comes("settings version 0.6.6")) << report();
    ASSERT_TRUE(line_comes("settings updater null")) << report();
    program_.reset();

    offer("0.6.5", packages_->a);
    start(root_ / "local" / "bin" / "pelka");
    ASSERT_TRUE(line_comes("settings updater function")) << report();
    ASSERT_TRUE(line_comes("settings check none")) << report();
    auto checks = server_.requests_to(check_path("0.6.6"));
    EXPECT_EQ(checks.size(), 1u);
    EXPECT_TRUE(server_.requests_to("/pkg/" + packages_->b.filename().string()).empty());
    EXPECT_EQ(current(), "versions/0.6.6");
}

TEST_F(UpdaterOnTheDesktop, TamperedPackageChangesNothingThenTheGenuineOneInstallsAndRestarts) {
    offer("0.6.7", packages_->b_tampered);
    start(root_ / "local" / "bin" / "pelka");
    ASSERT_TRUE(line_comes("settings check 0.6.7 from 0.6.6 available true notes Opravy"))
        << report();
    ASSERT_TRUE(wait_until([&] { return has_prefix("settings install failed "); }, kPatience))
        << report();
    EXPECT_TRUE(has_line("settings install failed the package's signature does not hold"))
        << report();
    // Nothing changed, and the program still runs as 0.6.6.
    EXPECT_EQ(current(), "versions/0.6.6");
    EXPECT_EQ(versions(), std::vector<std::string>{"0.6.6"});
    EXPECT_TRUE(program_->running());
    const fs::path autostart = root_ / "config" / "autostart" / "pelka.desktop";
    ASSERT_TRUE(wait_until([&] { return fs::exists(autostart); }, kPatience));
    EXPECT_NE(read_file(autostart).find("Exec=\"" + (lib_ / "current" / "bin" / "pelka").string() +
                                        "\"\n"),
              std::string::npos)
        << read_file(autostart);

    // The server now serves the genuine package: the page's next try installs it.
    const auto size = fs::file_size(packages_->b);
    offer("0.6.7", packages_->b);
    const std::string installed = "settings installed total " + std::to_string(size) +
                                  " received " + std::to_string(size) + " finished 1";
    ASSERT_TRUE(line_comes(installed)) << report();
    // The program starts again through the stable path, as the new version.
    ASSERT_TRUE(line_comes("settings version 0.6.7")) << report();
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(current(), "versions/0.6.7");
    EXPECT_EQ(versions(), (std::vector<std::string>{"0.6.6", "0.6.7"}));  // the previous kept
    // The new version finds its documents in its own folder.
    EXPECT_TRUE(fs::exists(lib_ / "current" / "share" / "pelka" / "legal" / "LICENSE.txt"));
}

}  // namespace
