/*
 * Registers each command name with a Command saying where it runs, on the event loop (Runs::Loop)
 * or as a task (Runs::Task). It also gives the arm that the dispatcher calls with the call's
 * AppHandle and arguments. Most arms share one signature and are wrapped by loop() or task(). The
 * two that need the call's Opener get their own lambdas. fetch_server_stats is also marked
 * single-flight before it is added.
 */
#include "shell/account_command_table.h"

#include "shell/auth_commands.h"
#include "shell/learning_commands.h"
#include "shell/stats_commands.h"
#include "shell/status_commands.h"
#include "shell/store_commands.h"

namespace pelka::shell {

namespace {

using Arm = Result<std::string> (*)(const AppHandle&, const json::Value&);

// loop and task capture the arm's function pointer by value and drop everything from Call except
// app.
Command loop(Arm arm) {
    return {Runs::Loop, [arm](const Call& c, const json::Value& a) { return arm(c.app, a); }};
}
Command task(Arm arm) {
    return {Runs::Task, [arm](const Call& c, const json::Value& a) { return arm(c.app, a); }};
}

}  // namespace

void add_account_commands(Dispatcher& d) {
    d.add("complete_onboarding", loop(&command_complete_onboarding));
    d.add("close_onboarding", loop(&command_close_onboarding));
    // open_external needs the opener from the call's services, which the Arm signature cannot
    // carry.
    d.add("open_external", {Runs::Loop, [](const Call& c, const json::Value& a) {
                                return command_open_external(c.app, c.services.opener, a);
                            }});
    d.add("get_dictionary", loop(&command_get_dictionary));
    d.add("save_dictionary", loop(&command_save_dictionary));
    d.add("get_snippets", loop(&command_get_snippets));
    d.add("save_snippets", loop(&command_save_snippets));
    d.add("get_history", loop(&command_get_history));
    d.add("clear_history", loop(&command_clear_history));
    d.add("update_history", loop(&command_update_history));
    d.add("delete_history", loop(&command_delete_history));
    d.add("learn_correction", loop(&command_learn_correction));
    // A worker waits for the clipboard while the UI loop fetches it from its owner.
    d.add("learn_from_clipboard", task(&command_learn_from_clipboard));
    d.add("get_stats", loop(&command_get_stats));
    d.add("list_input_devices", loop(&command_list_input_devices));
    d.add("active_window_info", loop(&command_active_window_info));
    d.add("begin_hotkey_capture", loop(&command_begin_hotkey_capture));
    d.add("cancel_hotkey_capture", loop(&command_cancel_hotkey_capture));
    d.add("failed_count", loop(&command_failed_count));
    d.add("local_status", loop(&command_local_status));
    d.add("auth_status", loop(&command_auth_status));
    d.add("auth_logout", loop(&command_auth_logout));
    // The sign-in request, Google start and poll run as tasks, off the event loop, while status
    // and logout run on it.
    d.add("auth_request_magic_link", task(&command_auth_request_magic_link));
    d.add("auth_google_start", {Runs::Task, [](const Call& c, const json::Value& a) {
                                    return command_auth_google_start(c.app, c.services.opener, a);
                                }});
    d.add("auth_poll", task(&command_auth_poll));
    // The main window polls it; a server that hangs must not pile the calls up.
    Command stats = task(&command_fetch_server_stats);
    stats.single_flight = true;
    d.add("fetch_server_stats", std::move(stats));
}

}  // namespace pelka::shell
