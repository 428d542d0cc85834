/*
 * Rewrites the target window's selection from a spoken instruction. copy_fresh_selection gets the
 * selection, either by the copy chord through the clipboard or from PRIMARY in terminals that use
 * it. request_command_rewrite posts the instruction and the selection as JSON to the backend and
 * takes the reply's "text". run_spoken_command chains the two, pastes the trimmed result over the
 * selection and reports overlay states. Every exit of run_spoken_command clears the shared busy
 * flag.
 */
#include "dictation/spoken_command.h"

#include "base/text.h"
#include "core/events.h"
#include "core/http.h"
#include "core/log.h"
#include "dictation/dictation_timings.h"
#include "dictation/insertion.h"
#include "dictation/overlay_status.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "recognition/asr_error.h"
#include "recognition/http_status_text.h"

namespace pelka {

std::optional<std::string> copy_fresh_selection(const AppHandle& app,
                                                std::optional<platform::WindowId> target) {
    // Without desktop or clipboard services nothing can be copied, so there is no selection and
    // run_spoken_command ends without calling the backend.
    if (!app.desktop || !app.desktop->clipboard) return std::nullopt;
    platform::Clipboard& clip = *app.desktop->clipboard;
    // A terminal whose selection is PRIMARY is read without a chord: the clipboard
    // plays no part there.
    const bool by_chord =
        insertion_chords(chord_target_kind(*app.desktop, target)).copy.has_value();
    // When the clipboard cannot be emptied, its old text is what "nothing was
    // copied" looks like.
    std::optional<std::string> before;
    // Only the chord path empties the clipboard. If emptying fails, the old text is kept for
    // comparison: clipboard "abc", set_text("") fails, the chord copies nothing and the copy
    // returns "abc", which equals `before`, so the answer is nothing.
    if (by_chord && !clip.set_text("").ok()) before = clip.text();
    auto copied = copy_selection_task(*app.desktop, target, dictation_timings().insertion);
    if (!copied) return std::nullopt;
    if (before && *before == *copied) return std::nullopt;
    return copied;
}

namespace {

// Maps an HTTP status to the overlay's error class: 401 and 403 give "auth", 402 gives "billing",
// and any other failing status, such as 404 or 500, gives "server".
std::string_view status_class(long status) {
    if (status == 401 || status == 403) return "auth";
    if (status == 402) return "billing";
    return "server";
}

}  // namespace

Result<std::string> request_command_rewrite(const Config& cfg, const std::string& instruction,
                                            const std::string& selection) {
    const DictationTimings& t = dictation_timings();
    auto client = http_client();
    // A client that cannot be created is reported in the same "net" class as a failed send.
    if (!client.ok()) return asr_error("net", client.error().text);
    HttpRequest req;
    req.method = "POST";
    req.url = backend_address(cfg.backend_url, "/api/pelka/command");
    req.headers.emplace_back("content-type", "application/json");
    // The bearer header is sent only with a non-blank token; a blank one sends no authorization at
    // all.
    if (!text::is_blank(cfg.auth_token))
        req.headers.emplace_back("authorization", "Bearer " + cfg.auth_token);
    json::Value body = json::Value::object(true);
    body.set("instruction", json::Value::string(instruction));
    body.set("text", json::Value::string(selection));
    req.body = json::write_compact(body);
    req.connect_timeout = t.command_connect_timeout;
    req.timeout = t.command_timeout;
    auto resp = client->send(req);
    if (!resp.ok()) return asr_error("net", resp.error().text);
    if (!resp->success())
        return asr_error(status_class(resp->status), "command HTTP " + status_text(resp->status));
    auto reply = json::parse(resp->body);
    // A body that is not JSON, is not an object, or has no string "text" all end in the same
    // "server" error below.
    const json::Value* text =
        reply.ok() && reply->type == json::Value::Type::Object ? reply->find("text") : nullptr;
    if (!text || text->type != json::Value::Type::String)
        return asr_error("server", "command: odpověď bez textu");
    return text->s;
}

void run_spoken_command(const AppHandle& app, const Config& cfg,
                        std::optional<platform::WindowId> target, const std::string& instruction) {
    PelkaState& state = *app.state;
    auto selection = copy_fresh_selection(app, target);
    // No selection: the state goes to "done" and the overlay hides, with no request and no paste.
    if (!selection) {
        (void)emit_status(app, "pelka://state", "done");
        hide_overlay(app);
        state.busy->store(false);
        return;
    }
    (void)emit_status(app, "pelka://state", "cleanup");
    auto rewrite = request_command_rewrite(cfg, instruction, *selection);
    if (!rewrite.ok()) {
        // The selection is still in place: paste nothing over it.
        const std::string code(asr_error_code(rewrite.error()));
        append_log("spoken command failed [" + code + "]: " + rewrite.error().text);
        state.busy->store(false);
        show_error(app, code);
        return;
    }
    hide_overlay(app);
    const std::string text(text::trim(*rewrite));
    // A reply that is blank after trimming pastes nothing and emits no "done"; the overlay was
    // already hidden above.
    if (!text.empty()) {
        // A failed paste is ignored and "done" is still emitted; without desktop services nothing
        // is pasted at all.
        if (app.desktop)
            (void)paste_text(*app.desktop, target, text, dictation_timings().insertion);
        (void)emit_status(app, "pelka://state", "done");
    }
    state.busy->store(false);
}

}  // namespace pelka
