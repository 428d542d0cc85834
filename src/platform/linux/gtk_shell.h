// The real application shell: one GTK window with a WebKitGTK view per window
// label, pages served from memory through our own URI scheme, the page API
// injected at document start, commands from pages and events to them.
// No GTK type appears here, so program code may hold a GtkShell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/page_bridge.h"
#include "platform/shell.h"
#include "platform/window_def.h"

namespace pelka::platform::gtk {

// The scheme of our pages: "pelka-app://localhost/menu.html".
inline constexpr std::string_view kPageScheme = "pelka-app";

struct ServedFile {
    std::string bytes;
    std::string mime;
};

struct GtkShellOptions {
    std::vector<WindowSpec> windows;
    std::string version;   // what the page API reports as the running version
    bool updater = false;  // whether the page API offers the updater
    // Answers the file at an absolute path ("/menu.html"); nothing: not found.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    InvokeHandler on_invoke;  // called on the UI thread
    // A close request of a window; true keeps the window (the handler hid it).
    std::function<bool(const std::string& label)> on_close_request;
    // A window's page finished loading (UI thread).
    std::function<void(const std::string& label)> on_page_loaded;
    // The default window icon: `icon_size` x `icon_size` RGBA pixels; empty: none.
    std::vector<uint8_t> icon_rgba;
    int icon_size = 0;
    // Where the compiled page rules are kept; empty: $XDG_CACHE_HOME/pelka.
    std::string rules_dir;

    // Test hook, only in builds with PELKA_TEST_HOOKS and off unless both are
    // set (the PELKA_TEST_SCRIPT and PELKA_TEST_OUT variables of the program): a
    // script injected after the page API into every page, and the file (never
    // through a link; made 0600) to which the pages' reports
    // (window.webkit.messageHandlers.pelkaTest) are appended, one line each.
    std::string test_script;
    std::string test_out;
};

class GtkShell final : public Shell {
  public:
    // Initialises GTK on the calling thread, which becomes the UI thread, and
    // creates every window hidden with its page loading.
    static Result<std::unique_ptr<GtkShell>> create(GtkShellOptions options);
    ~GtkShell() override;

    // Runs `on_ready` first (an error ends the run with exit code 1), then the
    // event loop until exit(); answers the exit code.
    int run(const std::function<Result<void>()>& on_ready);
    // Ends the loop with exit code 0 and asks the caller to start the program again.
    void request_restart();
    bool restart_requested() const;
    // Appends "<who> <text>" to the test hook's file; nothing when the hook is off.
    void test_report(const std::string& who, const std::string& text);

    Result<void> emit(std::string_view event, std::string payload_json) override;
    Result<void> message_page(std::string_view label, uint64_t channel,
                              std::string payload_json) override;
    bool has_window(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<void> set_size(std::string_view label, double width, double height) override;
    Result<void> set_position(std::string_view label, Position pos) override;
    Result<Position> outer_position(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Result<void> set_transparent_background(std::string_view label) override;
    Result<void> raise_without_focus(std::string_view label) override;
    Result<std::vector<Monitor>> monitors() override;
    std::optional<Monitor> primary_monitor() override;
    std::optional<Point> cursor_position() override;
    void run_on_ui(std::function<void()> fn) override;
    void run_on_ui_later(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void when_pages_loaded(std::function<void()> fn) override;
    void exit(int code) override;

    struct Impl;

  private:
    explicit GtkShell(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes a square RGBA image (`size` x `size`) as a PNG file (mode 0600) into a
// folder that must already exist; a link at `path` is not followed but refused.
Result<void> write_icon_png(const std::string& path, const std::vector<uint8_t>& rgba, int size);

// The content type we give a served file, by its extension.
std::string mime_for_path(std::string_view path);

}  // namespace pelka::platform::gtk
