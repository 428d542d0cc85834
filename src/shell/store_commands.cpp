/*
 * Serves the pages' reads and replacements of the dictionary, snippets and history lists in the
 * shared state. Reads copy a list under its lock and turn the copy into JSON with no lock held.
 * Writes parse the whole entries argument first, so a bad argument changes nothing. They then
 * replace or edit the list and save its file while holding that list's lock. A new dictionary then
 * goes to sync_dictionary, and new snippets are pushed to the account when a sign-in token is
 * present.
 */
#include "shell/store_commands.h"

#include <algorithm>

#include "account/account_http.h"
#include "account/list_forms.h"
#include "account/snippet_upload.h"
#include "core/http.h"
#include "core/stores.h"
#include "dictation/dictionary_sync.h"
#include "shell/command_answers.h"
#include "core/command_args.h"

namespace pelka {

namespace {

// Returns a copy taken under the list's lock, so the caller works on it after the lock is
// released.
template <class T>
std::vector<T> copy_of(Guarded<std::vector<T>>& list) {
    std::lock_guard lk(list.mutex);
    return list.value;
}

// `entries` read whole, or the argument error (nothing changes then).
template <class T>
Result<std::vector<T>> entries_arg(const json::Value& args, std::string_view command,
                                   Result<std::vector<T>> (*read)(const json::Value&)) {
    // arg_member reports a missing entries member. A reader failure becomes a Parse error naming
    // the member, the command and the reader's message.
    auto member = arg_member(args, command, "entries");
    if (!member) return member.take_error();
    auto list = read(**member);
    if (!list)
        return Error(ErrorKind::Parse, invalid_args("entries", command, list.error().text));
    return list;
}

}  // namespace

Result<std::string> command_get_dictionary(const AppHandle& app, const json::Value&) {
    return value_answer(dict_entries_to_json(copy_of(*app.state->dictionary)));
}

Result<std::string> command_save_dictionary(const AppHandle& app, const json::Value& args) {
    auto list = entries_arg<DictEntry>(args, "save_dictionary", &dict_entries_from_json);
    if (!list) return list.take_error();
    {
        auto& dict = *app.state->dictionary;
        std::lock_guard lk(dict.mutex);
        dict.value = std::move(list.value());
        // Saving while the lock is still held means no other writer can change the list between
        // the assignment and the file write.
        save_dictionary_file(app.state->dictionary_path, dict.value);
    }
    // Runs after the lock scope ends, so the dictionary lock is not held during the sync.
    sync_dictionary(app);
    return null_answer();
}

Result<std::string> command_get_snippets(const AppHandle& app, const json::Value&) {
    return value_answer(snippets_to_json(copy_of(*app.state->snippets)));
}

Result<std::string> command_save_snippets(const AppHandle& app, const json::Value& args) {
    auto list = entries_arg<Snippet>(args, "save_snippets", &snippets_from_json);
    if (!list) return list.take_error();
    auto& snippets = *app.state->snippets;
    {
        std::lock_guard lk(snippets.mutex);
        snippets.value = std::move(list.value());
        save_snippets_file(app.state->snippets_path, snippets.value);
    }
    std::string url, token;
    std::vector<Snippet> copy;
    {
        // Config is locked first and the snippets inside it, so the token, address and a fresh
        // copy of the list are read together. Without a sign-in the command answers null without
        // pushing.
        std::lock_guard cfg(app.state->config->mutex);
        token = app.state->config->value.auth_token;
        if (!has_sign_in(token)) return null_answer();
        url = app.state->config->value.backend_url;
        std::lock_guard lk(snippets.mutex);
        copy = snippets.value;
    }
    // The push gets its own copies of the address, token and list and runs with no lock held.
    push_snippets(backend_address(url, ""), std::move(token), std::move(copy));
    return null_answer();
}

Result<std::string> command_get_history(const AppHandle& app, const json::Value&) {
    return value_answer(json::list_value(copy_of(*app.state->history), hist_entry_record()));
}

Result<std::string> command_clear_history(const AppHandle& app, const json::Value&) {
    auto& history = *app.state->history;
    std::lock_guard lk(history.mutex);
    history.value.clear();
    // Clearing always rewrites the file, even when the list was already empty.
    save_history_file(app.state->history_path, history.value);
    return null_answer();
}

Result<std::string> command_update_history(const AppHandle& app, const json::Value& args) {
    auto id = text_arg(args, "update_history", "id");
    if (!id) return id.take_error();
    auto text = text_arg(args, "update_history", "text");
    if (!text) return text.take_error();
    auto& history = *app.state->history;
    std::lock_guard lk(history.mutex);
    auto it = std::find_if(history.value.begin(), history.value.end(),
                           [&](const HistEntry& e) { return e.id == *id; });
    // Answers false when no entry has the id; only the first matching entry is changed.
    if (it == history.value.end()) return bool_answer(false);
    it->text = std::move(text.value());
    save_history_file(app.state->history_path, history.value);
    return bool_answer(true);
}

Result<std::string> command_delete_history(const AppHandle& app, const json::Value& args) {
    auto id = text_arg(args, "delete_history", "id");
    if (!id) return id.take_error();
    auto& history = *app.state->history;
    std::lock_guard lk(history.mutex);
    // Removes every entry with the id. The file is saved only when something was removed, and the
    // answer says whether anything was.
    auto removed = std::erase_if(history.value, [&](const HistEntry& e) { return e.id == *id; });
    if (removed > 0) save_history_file(app.state->history_path, history.value);
    return bool_answer(removed > 0);
}

}  // namespace pelka
