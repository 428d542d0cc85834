/*
 * Serves built-in "plugin:" commands by name. The permission check comes first, updater names are
 * handed to run_updater_builtin, and then a chain of name comparisons reads the arguments and acts
 * on the Shell. listen hands out ids from a process-wide counter without recording them, and
 * unlisten only answers null. Window commands default to the calling window, and without a Shell
 * they answer "window not found" or act as no-ops answering null.
 */
#include "shell/builtins.h"

#include <atomic>
#include <cctype>

#include "context/app_context.h"
#include "context/permissions.h"
#include "core/command_args.h"
#include "platform/shell.h"
#include "shell/updater_builtins.h"

namespace pelka::shell {

namespace {

// Listener ids start at 1; fetch_add gives concurrent listens distinct ids.
std::atomic<uint64_t> g_next_listener{1};

// The text is written as a JSON string literal, so name, version and identifier answers are valid
// JSON.
std::string json_text(std::string_view text) {
    return json::write_compact(json::Value::string(std::string(text)));
}

// Window commands act on the calling window unless the page names another one.
Result<std::string> target_window(const Call& call, const json::Value& args,
                                  std::string_view command) {
    // Arguments that are not an object, or that have no "label", mean the calling window. A
    // "label" that is not a string fails through text_arg.
    if (args.type == json::Value::Type::Object && args.find("label")) {
        return text_arg(args, command, "label");
    }
    return std::string(call.window);
}

}  // namespace

std::string permission_denied(std::string_view name) {
    return std::string(name) + " not allowed: no permission of this page grants it";
}

Result<void> check_listen_event_name(std::string_view name) {
    bool good = !name.empty();
    for (char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
              c == '_')) {
            good = false;
        }
    }
    if (!good) {
        return Error("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                     std::string(name));
    }
    return ok();
}

Result<std::string> run_builtin(const Call& call, std::string_view name, const json::Value& args) {
    // The permission check comes before the updater dispatch, so updater names are gated too.
    if (!builtin_permitted(name)) return Error(permission_denied(name));
    if (is_updater_builtin(name)) return run_updater_builtin(call, name, args);
    auto* shell = call.app.shell;
    const auto& package = package_info();

    if (name == "plugin:event|listen") {
        auto event = text_arg(args, name, "event");
        if (!event) return event.take_error();
        if (auto r = check_listen_event_name(*event); !r) return r.take_error();
        // The answer is the id as bare JSON number text.
        return std::to_string(g_next_listener.fetch_add(1));
    }
    if (name == "plugin:event|unlisten") return std::string("null");
    if (name == "plugin:event|emit") {
        auto event = text_arg(args, name, "event");
        if (!event) return event.take_error();
        if (auto r = check_listen_event_name(*event); !r) return r.take_error();
        const json::Value* payload = args.find("payload");
        // A missing payload is emitted as null, and the emit's result is ignored. Without a shell
        // nothing is sent, and the answer is still null.
        if (shell) (void)shell->emit(*event, payload ? json::write_compact(*payload) : "null");
        return std::string("null");
    }
    if (name == "plugin:app|version") return json_text(package.version);
    if (name == "plugin:app|name") return json_text(package.name);
    if (name == "plugin:app|identifier") return json_text(package.identifier);
    if (name == "plugin:process|restart") {
        // restart is optional; when it is unset, the command only answers null.
        if (call.services.restart) call.services.restart();
        return std::string("null");
    }
    if (name == "plugin:process|exit") {
        int code = 0;
        if (const json::Value* c = args.find("code"); c && c->is_number()) {
            // A missing or non-number code means 0, and a fraction is cut toward zero: 2.9 gives
            // 2.
            code = static_cast<int>(c->as_double());
        }
        if (shell) shell->exit(code);
        return std::string("null");
    }
    if (name == "plugin:window|hide" || name == "plugin:window|show" ||
        name == "plugin:window|set_focus") {
        auto label = target_window(call, args, name);
        if (!label) return label.take_error();
        // The window's existence is checked before acting; the results of hide, show and focus are
        // discarded.
        if (!shell || !shell->has_window(*label)) return Error("window not found");
        if (name == "plugin:window|hide") {
            (void)shell->hide(*label);
        } else if (name == "plugin:window|show") {
            (void)shell->show(*label);
        } else {
            (void)shell->focus(*label);
        }
        return std::string("null");
    }
    if (name == "plugin:window|is_visible") {
        auto label = target_window(call, args, name);
        if (!label) return label.take_error();
        // is_visible skips has_window and passes on the shell's own error for an unknown label.
        if (!shell) return Error("window not found");
        auto v = shell->is_visible(*label);
        if (!v) return v.take_error();
        return std::string(*v ? "true" : "false");
    }
    return Error("Command " + std::string(name) + " not found");
}

}  // namespace pelka::shell
