#include "shell/run_app.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/child_start.h"
#include "context/app_icon.h"
#include "core/http_policy.h"
#include "core/log.h"
#include "core/process_end.h"
#include "platform/linux/gio_opener.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/tray_indicator.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/linux/xdg_autostart.h"
#include "shell/account_command_table.h"
#include "shell/dictation_commands.h"
#include "shell/dispatcher.h"
#include "shell/setup.h"
#include "shell/task_thread.h"
#include "shell/updater/installation.h"
#include "shell/updater/update_address.h"
#include "shell/updater/updater.h"
#include "shell/windows.h"
#include "test_hooks.h"

namespace pelka::shell {

namespace {

std::filesystem::path program_file() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

#if PELKA_TEST_HOOKS
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

// The tray host reads the icon from a file: it is kept in the instance's own
// verified folder, never in a shared one; without that folder the tray shows a
// themed icon instead.
std::string icon_file(const std::filesystem::path& private_dir) {
    if (private_dir.empty()) return {};
    auto path = private_dir / "pelka-icon.png";
    if (auto r = platform::gtk::write_icon_png(path.string(), default_window_icon(), kIconSize);
        !r) {
        append_log("tray: " + r.error().text);
        return {};
    }
    return path.string();
}

// The updater for this installation. Test hook (only in builds with
// PELKA_TEST_HOOKS): PELKA_TEST_UPDATE_URL replaces the update server's address,
// and only a loopback http address is taken.
std::unique_ptr<updater::Updater> make_updater(const AppContext& context,
                                               const updater::Installation& installation) {
    updater::UpdaterConfig config;
    config.endpoint = context.updater.endpoints.empty() ? "" : context.updater.endpoints.front();
    config.pubkey_base64 = context.updater.pubkey;
    config.current_version = context.package.version;
    config.installation = installation;
#if PELKA_TEST_HOOKS
    const char* hook = std::getenv("PELKA_TEST_UPDATE_URL");
    if (hook && *hook) {
        if (is_loopback_http(hook)) {
            config.endpoint = updater::with_base(config.endpoint, hook);
            config.allow_loopback_http = true;
        } else {
            append_log("updater: PELKA_TEST_UPDATE_URL ignored (not a loopback http address)");
        }
    }
#endif
    auto u = std::make_unique<updater::Updater>(std::move(config));
    if (!u->offered() && !context.updater.pubkey.empty())
        append_log("updater: not offered: " + u->not_offered_reason());
    return u;
}

}  // namespace

void run_app(AppHandle app, const AppContext& context, const std::vector<std::string>& args) {
    const StartRequest request = start_request(args);
    platform::gtk::UnixSingleInstance instance;
    // The handler runs on the instance's thread; the shell moves it to the UI thread.
    std::atomic<platform::Shell*> live_shell{nullptr};
    auto role = instance.acquire(args, [&live_shell, &app](std::vector<std::string> words) {
        if (auto* s = live_shell.load()) {
            AppHandle a = app;
            const StartRequest asked = start_request(words);
            s->run_on_ui([a, asked] { on_second_instance(a, asked); });
        }
    });
    if (!role) {
        append_log("single instance: " + role.error().text);
    } else if (*role == platform::InstanceRole::Secondary) {
        end_process(0);
    } else if (!instance.passed_over().empty()) {
        append_log("single instance: " + instance.passed_over() + "; using " +
                   instance.verified_dir().string());
    }
    // Nothing runs that "--quit" could end.
    if (request == StartRequest::Quit) end_process(0);

    const auto exe = program_file();
    const auto installation = updater::find_installation(exe);
    auto self_updater = make_updater(context, installation);

    Dispatcher* dispatcher = nullptr;
    platform::gtk::GtkShellOptions options;
    options.windows = context.windows;
    options.version = context.package.version;
    options.updater = self_updater->offered();
    AssetTable assets = context.assets;
    options.serve = [assets](std::string_view path) -> std::optional<platform::gtk::ServedFile> {
        auto bytes = assets.read(path);
        if (!bytes) {
            append_log(bytes.error().text);
            return std::nullopt;
        }
        if (!*bytes) return std::nullopt;
        return platform::gtk::ServedFile{std::move(**bytes), {}};
    };
    options.on_invoke = [&dispatcher](platform::Invocation inv) {
        if (dispatcher) {
            dispatcher->handle(std::move(inv));
        } else {
            inv.reply.reject(command_not_found(inv.command));
        }
    };
    options.on_close_request = [&app](const std::string& label) {
        return hide_on_close(app, label);
    };
    options.icon_rgba = default_window_icon();
    options.icon_size = kIconSize;
    const std::string icon_path = icon_file(instance.verified_dir());
    platform::gtk::GtkShell* shell_for_reports = nullptr;
    options.on_page_loaded = [&shell_for_reports](const std::string& label) {
        if (shell_for_reports) shell_for_reports->test_report("native", "page-loaded " + label);
    };
#if PELKA_TEST_HOOKS
    // Test hook: see GtkShellOptions.
    const char* test_script = std::getenv("PELKA_TEST_SCRIPT");
    const char* test_out = std::getenv("PELKA_TEST_OUT");
    if (test_script && *test_script && test_out && *test_out) {
        options.test_script = read_file(test_script);
        options.test_out = test_out;
    }
#endif

    auto created = platform::gtk::GtkShell::create(std::move(options));
    if (!created) {
        std::fprintf(stderr, "Pelka: chyba při spuštění aplikace (%s)\n",
                     created.error().text.c_str());
        end_process(1);
    }
    auto& shell = **created;
    shell_for_reports = &shell;
    app.shell = &shell;

    Hooks local_hooks;
    if (!app.hooks) app.hooks = &local_hooks;
    if (!app.hooks->place_overlay) {
        AppHandle a = app;
        app.hooks->place_overlay = [a] { place_overlay(a); };
    }
    // Start at login starts the installation's stable path, which survives updates.
    platform::gtk::XdgAutostart autostart(installation.program);
    if (!app.autostart) app.autostart = &autostart;

    platform::gtk::GioOpener opener;
    platform::gtk::IndicatorTray tray;
    ShellServices services;
    services.opener = &opener;
    services.tray = &tray;
    services.resource_dir = installation.resource_dir;
    services.updater = self_updater.get();
    services.tray_icon_path = icon_path;
    services.restart = [&shell] { shell.request_restart(); };

    Dispatcher d(app, services, run_on_own_thread);
    add_shell_commands(d);
    add_account_commands(d);
    add_dictation_commands(d);
    dispatcher = &d;
    live_shell.store(&shell);

    int code = shell.run([&] {
        auto r = setup_app(app, services);
        if (r) {
            shell.test_report("native", "setup-done");
            on_first_start(app, request);
        }
        return r;
    });
    live_shell.store(nullptr);
    // Whatever still runs (tasks waiting on the network, sessions, uploads) is
    // not waited for: the end comes at once, after the data-file writes that
    // have started. The lock and the socket of the single instance are closed
    // with the process image.
    if (shell.restart_requested() && !installation.program.empty()) {
        stop_for_end();
        // The stable path: after an update it leads to the new version.
        const std::string program = installation.program.string();
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
        argv.push_back(nullptr);
        // As every child: no signal ignored or held back because this one had it so.
        const int failed = exec_clean(program.c_str(), argv.data());
        append_log(std::string("restart failed: ") + std::strerror(failed));
    }
    end_process(code);
}

}  // namespace pelka::shell
