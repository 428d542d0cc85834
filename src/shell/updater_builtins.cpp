/*
 * Maps the updater's page commands onto Updater calls. The calling window's label serves as the
 * page, arguments come from the JSON args, and each answer is a compact JSON string. check returns
 * null or an update object, and the other four commands take a rid and return null on success.
 * Download notices become JSON messages on the page channel named by onEvent.
 */
#include "shell/updater_builtins.h"

#include "core/command_args.h"
#include "core/log.h"
#include "platform/shell.h"
#include "shell/updater/updater.h"

namespace pelka::shell {

namespace {

constexpr std::string_view kCheck = "plugin:updater|check";
constexpr std::string_view kDownload = "plugin:updater|download";
constexpr std::string_view kInstall = "plugin:updater|install";
constexpr std::string_view kDownloadAndInstall = "plugin:updater|download_and_install";
// Close uses the resources prefix, unlike the four updater commands.
constexpr std::string_view kClose = "plugin:resources|close";

// Reads a required unsigned member. A missing member keeps arg_member's error, and a value that is
// not a u64 is reported as invalid for that command and key.
Result<uint64_t> u64_arg(const json::Value& args, std::string_view command, std::string_view key) {
    auto m = arg_member(args, command, key);
    if (!m) return m.take_error();
    auto v = json::read_u64(**m);
    if (!v) return Error(invalid_args(key, command, v.error().text));
    return *v;
}

// Empty text becomes JSON null, so a record without pub_date or notes gives a null date and body.
json::Value text_or_null(const std::string& s) {
    return s.empty() ? json::Value::null() : json::Value::string(s);
}

json::Value check_answer(const updater::UpdateInfo& u) {
    json::Value v = json::Value::object();
    v.set("rid", json::Value::uinteger(u.rid));
    // Always true: the answer is built only when a check found an update.
    v.set("available", json::Value::boolean(true));
    v.set("version", json::Value::string(u.version));
    v.set("currentVersion", json::Value::string(u.current_version));
    v.set("date", text_or_null(u.date));
    v.set("body", text_or_null(u.body));
    return v;
}

// {"event":"Started","data":{"contentLength":N|null}}, {"event":"Progress",
// "data":{"chunkLength":N}}, {"event":"Finished"}: what the page's onEvent gets.
std::string event_message(const updater::UpdateEvent& e) {
    json::Value v = json::Value::object(true);
    json::Value data = json::Value::object(true);
    switch (e.kind) {
        case updater::UpdateEvent::Kind::Started:
            v.set("event", json::Value::string("Started"));
            data.set("contentLength",
                     e.length ? json::Value::uinteger(*e.length) : json::Value::null());
            v.set("data", std::move(data));
            break;
        case updater::UpdateEvent::Kind::Progress:
            v.set("event", json::Value::string("Progress"));
            // Progress always carries a number, 0 when no length came with the event.
            data.set("chunkLength", json::Value::uinteger(e.length.value_or(0)));
            v.set("data", std::move(data));
            break;
        case updater::UpdateEvent::Kind::Finished:
            v.set("event", json::Value::string("Finished"));
            break;
    }
    return json::write_compact(v);
}

// Notices for the page's channel, when it opened one.
updater::UpdateEventSink page_channel(const Call& call, const json::Value& args,
                                      std::string_view command) {
    // Gives no notices when the page passed no onEvent, when there is no shell, or when onEvent is
    // not an unsigned number; the command itself still runs.
    if (!args.find("onEvent") || !call.app.shell) return {};
    auto channel = u64_arg(args, command, "onEvent");
    if (!channel) return {};
    // The window label is copied into the sink, and send failures are ignored.
    return [shell = call.app.shell, window = std::string(call.window),
            id = *channel](const updater::UpdateEvent& e) {
        (void)shell->message_page(window, id, event_message(e));
    };
}

}  // namespace

bool is_updater_builtin(std::string_view name) {
    return name == kCheck || name == kDownload || name == kInstall || name == kDownloadAndInstall ||
           name == kClose;
}

bool updater_builtin_is_task(std::string_view name) {
    // Close is the only one of these commands that is not a task.
    return is_updater_builtin(name) && name != kClose;
}

Result<std::string> run_updater_builtin(const Call& call, std::string_view name,
                                        const json::Value& args) {
    updater::Updater* u = call.services.updater;
    // Refused before any argument is read when no updater exists or it is not offered.
    if (!u || !u->offered()) return Error("the updater is not available");
    if (name == kCheck) {
        auto found = u->check(call.window);
        if (!found) return found.take_error();
        // No update is answered with the JSON text null.
        if (!*found) return std::string("null");
        return json::write_compact(check_answer(**found));
    }
    auto rid = u64_arg(args, name, "rid");
    if (!rid) return rid.take_error();
    Result<void> r = ok();
    if (name == kClose) {
        r = u->close(call.window, *rid);
    } else if (name == kInstall) {
        r = u->install(call.window, *rid);
    } else if (name == kDownload) {
        r = u->download(call.window, *rid, page_channel(call, args, name));
    } else {
        r = u->download_and_install(call.window, *rid, page_channel(call, args, name));
    }
    if (!r) {
        // Failures of the four work commands are also written to the log; close failures are only
        // returned.
        if (name != kClose) append_log("updater: " + r.error().text);
        return r.take_error();
    }
    return std::string("null");
}

}  // namespace pelka::shell
