// The real program updating itself on the test desktop (scripts/desktop-session).
// Two builds of the program that differ only in their version (0.6.6 and
// 0.6.7) carry a throw-away update key made when the build was configured. The
// test packs each the way scripts/package does (cmake --install, then
// scripts/make-update-package), installs 0.6.6 as a user installation with
// scripts/install-user, and runs it with the stand-in update server. The user
// shows the settings and works their update card with real clicks; the page
// script only watches: what the card shows, where its button is, the version.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "desktop_run.h"
#include "http_standin.h"
#include "shell/updater/update_address.h"

namespace {

namespace fs = std::filesystem;
using pelka::testing::read_file;
using pelka::testing::wait_until;

const char* kPageScript = R"JS((function () {
  var P = window.__PELKA__;
  var rep = function (s) { window.webkit.messageHandlers.pelkaTest.postMessage(String(s)); };
  if (location.pathname !== '/settings.html') return;
  rep('version ' + P.version);
  rep('updater ' + (P.updater === null ? 'null' : typeof P.updater.check));
  var $ = function (id) { return document.getElementById(id); };
  var watch = function (node, what) {
    new MutationObserver(function () { rep(what()); })
      .observe(node, { childList: true, characterData: true, subtree: true, attributes: true });
  };
  var button = $('check-updates-btn');
  var status = $('update-status-text');
  var bar = $('update-progress');
  watch(status, function () { return 'card ' + status.textContent; });
  watch(bar, function () { return 'progress ' + (bar.hidden ? 'hidden' : $('update-progress-fill').style.width); });
  // Why an install failed: the card writes it to the console.
  var warn = console.warn;
  console.warn = function () {
    rep('warn ' + Array.prototype.join.call(arguments, ' '));
    return warn.apply(console, arguments);
  };
  // Where the button is (its centre in the window), whenever it may have moved:
  // once nothing around it moves any more.
  var place = function () {
    var moving = document.getAnimations().some(function (a) {
      var t = a.effect && a.effect.target;
      return a.playState === 'running' && t && t.contains && t.contains(button);
    });
    if (moving) { requestAnimationFrame(place); return; }
    var r = button.getBoundingClientRect();
    if (r.width > 0) {
      rep('place check ' + Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2));
    }
  };
  var buttonText = function () {
    return 'button ' + button.textContent + (button.disabled ? ' (disabled)' : '');
  };
  rep(buttonText());
  watch(button, function () {
    requestAnimationFrame(place);
    return buttonText();
  });
  document.addEventListener('visibilitychange', function () {
    rep('visibility ' + document.visibilityState);
    if (document.visibilityState === 'visible') requestAnimationFrame(place);
  });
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

class UpdaterOnTheDesktop : public pelka::testing::DesktopTest {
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
        ASSERT_NO_FATAL_FAILURE(DesktopTest::SetUp());
        ASSERT_TRUE(fs::exists(packages_->a) && fs::exists(packages_->b));
        pelka::testing::TestConfig config;
        config.backend_url = server_.base_url();
        // Signed in: the sign-in notice would bring the main window up over the settings.
        config.auth_token = "tok-e2e";
        config.auth_email = "t@example.org";
        // With a device id the program does not write config.json at start.
        config.device_id = "0123456789abcdef0123456789abcdef";
        // Start at login on: its entry must name the installation's stable path.
        config.autostart = true;
        write_config(config);
        set_page_script(kPageScript);
        extra_env_ = {{"PELKA_TEST_UPDATE_URL", server_.base_url()}};
        // The user installation of 0.6.6, made as a user makes it.
        ASSERT_EQ(sh(std::string(PELKA_SOURCE_DIR) + "/scripts/install-user --prefix " +
                     q(root_ / "local") + " " + q(packages_->a) + " >/dev/null"),
                  0);
        lib_ = root_ / "local" / "lib" / "pelka";
    }

    // Starts the user installation and shows its settings, as a second start does.
    void start_and_show_settings() {
        ASSERT_NO_FATAL_FAILURE(start((root_ / "local" / "bin" / "pelka").string()));
        ASSERT_TRUE(line_comes("settings updater function")) << report();
        ASSERT_TRUE(line_comes("native setup-done")) << report();
        const size_t before = reports().size();
        ASSERT_NO_FATAL_FAILURE(second_start());
        ASSERT_TRUE(line_comes("settings visibility visible", before)) << report();
    }

    // A real click on the card's button once the card shows `status` (after line
    // `from`), at the place the page reported for the button as it is then.
    void click_button_when(const std::string& status, size_t from = 0) {
        std::optional<size_t> shown;
        ASSERT_TRUE(wait_until([&] {
            auto all = lines();
            for (size_t i = from; i < all.size(); ++i)
                if (all[i] == "settings button " + status) shown = i;
            return shown.has_value();
        })) << status
            << "\n"
            << report();
        std::optional<std::pair<int, int>> at;
        ASSERT_TRUE(wait_until([&] {
            auto all = lines();
            for (size_t i = *shown; i < all.size(); ++i)
                if (all[i].rfind("settings place check ", 0) == 0)
                    at = pelka::testing::point(all[i].substr(21));
            return at.has_value();
        })) << report();
        ASSERT_TRUE(pelka::testing::click_in(window("settings"), at->first, at->second));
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
    fs::path lib_;
};

Packages* UpdaterOnTheDesktop::packages_ = nullptr;

TEST_F(UpdaterOnTheDesktop, OlderVersionIsNotOfferedAndABuildTreeHasNoUpdater) {
    // The same program outside a user installation offers no updater.
    ASSERT_NO_FATAL_FAILURE(start(PELKA_PROGRAM_A));
    ASSERT_TRUE(line_comes("settings version 0.6.6")) << report();
    ASSERT_TRUE(line_comes("settings updater null")) << report();
    stop();

    offer("0.6.5", packages_->a);
    ASSERT_NO_FATAL_FAILURE(start_and_show_settings());
    ASSERT_NO_FATAL_FAILURE(click_button_when("Zkontrolovat aktualizace"));
    ASSERT_TRUE(line_comes("settings card 🎉 Máš nejnovější verzi")) << report();
    // The card's check (the main window checks by itself too).
    EXPECT_FALSE(server_.requests_to(check_path("0.6.6")).empty());
    EXPECT_TRUE(server_.requests_to("/pkg/" + packages_->b.filename().string()).empty());
    EXPECT_EQ(current(), "versions/0.6.6");
    EXPECT_FALSE(has_line("settings button Stáhnout a nainstalovat")) << report();
}

TEST_F(UpdaterOnTheDesktop, TamperedPackageChangesNothingThenTheGenuineOneInstallsAndRestarts) {
    offer("0.6.7", packages_->b_tampered);
    ASSERT_NO_FATAL_FAILURE(start_and_show_settings());
    ASSERT_NO_FATAL_FAILURE(click_button_when("Zkontrolovat aktualizace"));
    ASSERT_TRUE(line_comes("settings card 🚀 Nová verze je k dispozici! (v0.6.7)")) << report();

    const std::string failed =
        "settings card ⚠️ Aktualizace selhala — zkus to znovu nebo stáhni z webu.";
    const size_t first_try = reports().size();
    ASSERT_NO_FATAL_FAILURE(click_button_when("Stáhnout a nainstalovat"));
    ASSERT_TRUE(line_comes(failed, first_try)) << report();
    EXPECT_TRUE(
        has_line("settings warn update install failed: the package's signature does not hold"))
        << report();
    // Nothing changed, and the program still runs as 0.6.6.
    EXPECT_EQ(current(), "versions/0.6.6");
    EXPECT_EQ(versions(), std::vector<std::string>{"0.6.6"});
    EXPECT_TRUE(program_->running());
    const fs::path autostart = root_ / "config" / "autostart" / "pelka.desktop";
    ASSERT_TRUE(wait_until([&] { return fs::exists(autostart); }));
    EXPECT_NE(read_file(autostart).find("Exec=\"" + (lib_ / "current" / "bin" / "pelka").string() +
                                        "\"\n"),
              std::string::npos)
        << read_file(autostart);

    // The server now serves the genuine package: the user tries again.
    offer("0.6.7", packages_->b);
    // The button is usable again once the failure shows.
    const size_t from = reports().size();
    ASSERT_NO_FATAL_FAILURE(click_button_when("Stáhnout a nainstalovat", first_try));
    // The card follows the download to its end, then the program restarts.
    ASSERT_TRUE(line_comes("settings card Stahuji…", from)) << report();
    ASSERT_TRUE(line_comes("settings progress 100%", from)) << report();
    ASSERT_TRUE(line_comes("settings card Stahuji 100%", from)) << report();
    ASSERT_TRUE(line_comes("settings card Restartuji…", from)) << report();
    // The program starts again through the stable path, as the new version.
    ASSERT_TRUE(line_comes("settings version 0.6.7", from)) << report();
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(current(), "versions/0.6.7");
    EXPECT_EQ(versions(), (std::vector<std::string>{"0.6.6", "0.6.7"}));  // the previous kept
    EXPECT_EQ(server_.requests_to("/pkg/" + packages_->b.filename().string()).size(), 2u);
    // The new version finds its documents in its own folder.
    EXPECT_TRUE(fs::exists(lib_ / "current" / "share" / "pelka" / "legal" / "LICENSE.txt"));
}

}  // namespace
