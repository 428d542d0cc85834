/*
 * Routes every page invocation to a command body and answers its reply once. The JSON arguments
 * are parsed first; built-ins go to run_builtin, and everything else is looked up by exact name in
 * table_. Loop commands, and every command when no task runner was given, run inline on the
 * calling thread. Task commands run inside a closure handed to run_task_. Single-flight commands
 * share flights_ under its mutex: the first call starts the task, later calls only queue their
 * reply, and the finished task answers every queued reply with one result.
 */
#include "shell/dispatcher.h"

#include "context/permissions.h"
#include "core/command_args.h"
#include "core/settings_commands.h"
#include "platform/shell.h"
#include "shell/builtins.h"
#include "shell/updater_builtins.h"
#include "shell/windows.h"

namespace pelka::shell {

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(AppHandle app, ShellServices services, TaskRunner run_task)
    : app_(std::move(app)), services_(std::move(services)), run_task_(std::move(run_task)) {}

// Assignment through operator[] means a second add under the same name replaces the earlier
// command.
void Dispatcher::add(std::string name, Command command) {
    table_[std::move(name)] = std::move(command);
}

// The transparent std::less<> lets a string_view be looked up without building a std::string.
bool Dispatcher::has(std::string_view name) const {
    return table_.find(name) != table_.end();
}

namespace {

// Takes the result by value, so each single-flight reply at the end of handle receives its own
// copy of the shared result.
void answer(const platform::Reply& reply, Result<std::string> r) {
    if (r) {
        reply.resolve(std::move(*r));
    } else {
        reply.reject(r.error().text);
    }
}

}  // namespace

void Dispatcher::handle(platform::Invocation inv) {
    // A parse failure rejects before any lookup, so even an unknown command with bad arguments
    // gets this error rather than "not found".
    auto args = json::parse(inv.args_json);
    if (!args) {
        inv.reply.reject("invalid args for command `" + inv.command + "`: " + args.error().text);
        return;
    }
    if (is_builtin_command(inv.command)) {
        // The updater's network and disk work never holds the UI thread.
        if (updater_builtin_is_task(inv.command) && builtin_permitted(inv.command) && run_task_) {
            // Copies app and services because Call only holds references, and the task can outlive
            // this stack frame.
            run_task_([app = app_, services = services_, window = inv.window, command = inv.command,
                       args = std::move(*args), reply = inv.reply] {
                Call call{app, services, window};
                answer(reply, run_builtin(call, command, args));
            });
            return;
        }
        Call call{app_, services_, inv.window};
        answer(inv.reply, run_builtin(call, inv.command, *args));
        return;
    }
    auto it = table_.find(inv.command);
    if (it == table_.end()) {
        inv.reply.reject(command_not_found(inv.command));
        return;
    }
    const Command& cmd = it->second;
    // With no runner, task commands also run inline, which still answers the reply exactly once.
    if (cmd.runs == Runs::Loop || !run_task_) {
        Call call{app_, services_, inv.window};
        answer(inv.reply, cmd.body(call, *args));
        return;
    }
    if (cmd.single_flight) {
        std::lock_guard lk(flights_->m);
        // first is true only when no entry exists, meaning no call of this name is running. For
        // example, poll A creates [A] and starts the task; poll B arrives while it runs, is
        // appended to give [A, B], and returns here.
        auto [waiting, first] = flights_->waiting.try_emplace(inv.command);
        waiting->second.push_back(inv.reply);
        if (!first) return;  // answered with the running call's answer
    }
    // Task: the runner owns copies of everything it touches.
    run_task_([app = app_, services = services_, body = cmd.body, window = inv.window,
               args = std::move(*args), reply = inv.reply, name = inv.command,
               single = cmd.single_flight, flights = flights_] {
        Call call{app, services, window};
        auto result = body(call, args);
        if (!single) {
            answer(reply, std::move(result));
            return;
        }
        std::vector<platform::Reply> replies;
        {
            // Erasing under the lock lets the next call create a fresh entry and start a new run.
            // Replies queued before the erase share this result.
            std::lock_guard lk(flights->m);
            auto it = flights->waiting.find(name);
            if (it != flights->waiting.end()) {
                replies = std::move(it->second);
                flights->waiting.erase(it);
            }
        }
        // The replies are answered outside the lock, so a slow reply never blocks new callers.
        for (const auto& r : replies) answer(r, result);
    });
}

const char* legal_document(std::string_view doc) {
    // A fixed table: the page's text never becomes part of a path.
    if (doc == "eula") return "legal/LICENSE.txt";
    if (doc == "privacy") return "legal/PRIVACY-POLICY.txt";
    if (doc == "copyright") return "legal/COPYRIGHT.txt";
    return nullptr;
}

namespace {

Result<std::string> open_legal(const Call& call, const json::Value& args) {
    auto doc = text_arg(args, "open_legal", "doc");
    if (!doc) return doc.take_error();
    // The page's text is compared only against the fixed table, and unknown text is rejected
    // before any path is formed.
    const char* rel = legal_document(*doc);
    if (!rel) return Error("neznámý dokument");
    if (call.services.resource_dir.empty()) {
        return Error("the program's folder cannot be found");
    }
    shell_open(call.services.opener, (call.services.resource_dir / rel).string());
    // The answer is the JSON literal null, whatever the opener does.
    return std::string("null");
}

Result<std::string> open_settings(const Call& call, const json::Value&) {
    show_window(call.app, kSettings);
    return std::string("null");
}

// The settings window's way to the main window where the desktop shows no tray.
Result<std::string> open_menu(const Call& call, const json::Value&) {
    show_window(call.app, kMenu);
    return std::string("null");
}

Result<std::string> close_settings(const Call& call, const json::Value&) {
    // If the shell or the window is missing, the call still answers null without hiding anything.
    if (call.app.shell && call.app.shell->has_window(kSettings)) {
        (void)call.app.shell->hide(kSettings);
    }
    return std::string("null");
}

}  // namespace

// Every command registered here is a loop command and runs on the UI thread.
void add_shell_commands(Dispatcher& d) {
    // The arms read the page's arguments; the bodies live with Config in core.
    d.add("get_config", {Runs::Loop, [](const Call& c, const json::Value& a) {
                             return command_get_config(c.app, a);
                         }});
    d.add("save_config", {Runs::Loop, [](const Call& c, const json::Value& a) {
                              return command_save_config(c.app, a);
                          }});
    d.add("set_overlay_style", {Runs::Loop, [](const Call& c, const json::Value& a) {
                                    return command_set_overlay_style(c.app, a);
                                }});
    d.add("open_settings", {Runs::Loop, open_settings});
    d.add("close_settings", {Runs::Loop, close_settings});
    d.add("open_menu", {Runs::Loop, open_menu});
    d.add("open_legal", {Runs::Loop, open_legal});
}

}  // namespace pelka::shell
