/*
 * Sends named events with JSON payloads to the application shell. Each public emit_* helper hands
 * emit_checked a lambda that builds its payload. emit_checked validates the name with
 * check_event_name, runs the lambda only if the name passes, and deliver passes the text to the
 * shell's emit. A refused name returns its error. A handle without a shell becomes an Other error
 * that names the event.
 */
#include "core/events.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/state.h"
#include "platform/shell.h"

namespace pelka {
namespace {

// A letter or a digit in the Unicode sense: Alphabetic, or a number (Nd, Nl, No).
bool is_alphanumeric(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    auto cat = u_charType(c);
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

Result<void> deliver(const AppHandle& app, std::string_view event, std::string payload) {
    // A missing shell is reported as an error that carries the event name, so the caller learns
    // the event went nowhere.
    if (!app.shell)
        return Error(ErrorKind::Other, "no application shell to deliver " + std::string(event));
    return app.shell->emit(event, std::move(payload));
}

// Checks the name first, so a refused event never has its payload written.
template <class MakePayload>
Result<void> emit_checked(const AppHandle& app, std::string_view event, MakePayload&& make) {
    if (auto ok = check_event_name(event); !ok) return ok;
    return deliver(app, event, make());
}

}  // namespace

Result<void> check_event_name(std::string_view name) {
    int32_t i = 0, n = static_cast<int32_t>(name.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(name.data(), i, n, c);
        bool allowed =
            c >= 0 && (is_alphanumeric(c) || c == '-' || c == '/' || c == ':' || c == '_');
        if (!allowed)
            return Error(ErrorKind::Other,
                         "only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                             std::string(name));
    }
    // An empty name passes, because the loop never runs.
    return ok();
}

Result<void> emit_level(const AppHandle& app, double level) {
    return emit_checked(app, "pelka://level",
                        [&] { return json::write_compact(json::Value::number(level)); });
}

Result<void> emit_status(const AppHandle& app, std::string_view event, const std::string& text) {
    return emit_checked(app, event, [&] { return json::write_compact(json::Value::string(text)); });
}

Result<void> emit_signal(const AppHandle& app, std::string_view event) {
    return emit_checked(app, event, [] { return json::write_compact(json::Value::null()); });
}

Result<void> emit_snippets_synced(const AppHandle& app, std::vector<Snippet> list) {
    return emit_checked(app, "pelka://snippets-synced", [&] { return write_snippets(list); });
}

Result<void> emit_text(const AppHandle& app, std::string_view event, std::string text) {
    // text was taken by value, so it is moved into the JSON value; emit_checked calls the lambda
    // at most once.
    return emit_checked(app, event,
                        [&] { return json::write_compact(json::Value::string(std::move(text))); });
}

Result<void> emit_json(const AppHandle& app, std::string_view event, json::Value value) {
    return emit_checked(app, event, [&] { return json::write_compact(value); });
}

Result<void> emit_dict_entries(const AppHandle& app, std::string_view event,
                               std::vector<DictEntry> list) {
    return emit_checked(app, event, [&] { return write_dict_entries(list); });
}

Result<void> emit_partial(const AppHandle& app, PartialTranscript p) {
    return emit_checked(app, "pelka://partial", [&] {
        // keep_order makes "final" come before "partial" in the written object.
        auto v = json::Value::object(/*keep_order=*/true);
        v.set("final", json::Value::string(std::move(p.final_text)));
        v.set("partial", json::Value::string(std::move(p.partial)));
        return json::write_compact(v);
    });
}

}  // namespace pelka
