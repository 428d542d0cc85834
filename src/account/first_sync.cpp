/*
 * Runs the first sync after a sign-in, one step after another on the caller's thread. Config,
 * token and a copy of the history are read under their locks, and no lock is held during a
 * request. The statistics seed is posted at most once per stored flag. The dictionary and then the
 * snippets are fetched, merged into the local list and its file, announced to the pages, and the
 * merged list is queued for upload. A failed client or fetch ends that step quietly.
 */
#include "account/first_sync.h"

#include <cmath>
#include <optional>

#include "account/account_http.h"
#include "core/shared_config.h"
#include "account/list_forms.h"
#include "account/snippet_upload.h"
#include "account/upload_lane.h"
#include "core/events.h"
#include "core/http.h"

namespace pelka {

namespace {

// Shared by every step of one sync. app and client are references, so the context must not outlive
// first_sync's locals. base is the backend address with no path, and token is the sign-in read at
// the start.
struct SyncContext {
    const AppHandle& app;
    const HttpClient& client;
    std::string base;
    std::string token;
};

// The server's copy of a list, or nothing when it cannot be had: a transport
// failure, an error status, a body that is not JSON or a member that is not a
// readable list. An unusable answer must not count as an empty account list,
// or the local list would be uploaded over the account's.
template <class T>
std::optional<std::vector<T>> fetch_list(const SyncContext& cx, std::string_view path,
                                         std::string_view member,
                                         Result<std::vector<T>> (*read)(const json::Value&)) {
    HttpRequest req;
    req.method = "GET";
    req.url = cx.base + std::string(path);
    add_bearer(req, cx.token);
    auto reply = cx.client.send(req);
    // An error status is treated like a transport failure, so no account list is read from it.
    if (!reply || !reply->success()) return std::nullopt;
    auto parsed = json::parse(reply->body);
    if (!parsed || parsed->type != json::Value::Type::Object) return std::nullopt;
    const json::Value* list = parsed->find(member);
    if (!list) return std::nullopt;
    auto read_list = read(*list);
    if (!read_list) return std::nullopt;
    return std::move(read_list.value());
}

// Local entries keep their order; server entries missing locally follow in
// server order, each once. The list and its file change under the list's lock,
// so a save that comes meanwhile is neither lost nor overwritten on disk.
template <class T>
std::vector<T> merge_into(Guarded<std::vector<T>>& shared, const std::vector<T>& server,
                          void (*save_file)(const std::filesystem::path&, const std::vector<T>&),
                          const std::filesystem::path& path) {
    std::lock_guard lk(shared.mutex);
    std::vector<T> merged = shared.value;
    for (const T& entry : server) {
        bool present = false;
        for (const T& have : merged) {
            // Equality of whole entries decides presence. A server entry repeated in the reply is
            // added once, because its second copy is found among those already merged. Local
            // duplicates are kept as they are.
            if (have == entry) {
                present = true;
                break;
            }
        }
        if (!present) merged.push_back(entry);
    }
    shared.value = merged;
    save_file(path, merged);
    return merged;
}

// The flag is set under the config lock before any request, so two overlapping syncs cannot both
// send the seed. The reply is ignored, and config.json is saved whatever the send gave.
void seed_stats_once(const SyncContext& cx, const std::vector<HistEntry>& history) {
    bool seeds = false;
    {
        std::lock_guard lk(cx.app.state->config->mutex);
        if (!cx.app.state->config->value.stats_seeded) {
            cx.app.state->config->value.stats_seeded = true;
            seeds = true;
        }
    }
    if (!seeds) return;
    HttpRequest req = json_request(
        "POST", cx.base + std::string(kStatsSeedPath),
        json::write_compact(json::record_value(stats_seed(history), stats_seed_record())));
    add_bearer(req, cx.token);
    (void)cx.client.send(req);
    (void)save_shared_config(cx.app);
}

// A failed fetch returns before the merge, so the local list, its file and the account are left
// untouched.
void sync_dictionary_list(const SyncContext& cx) {
    auto server = fetch_list<DictEntry>(cx, kDictionaryPath, "pairs", &dict_entries_from_json);
    if (!server) return;
    const PelkaState& st = *cx.app.state;
    auto merged = merge_into(*st.dictionary, *server, &save_dictionary_file, st.dictionary_path);
    (void)emit_dict_entries(cx.app, "pelka://dictionary-synced", merged);
    const std::string body = dictionary_upload_body(merged);
    // Queued on the same lane as the ordinary dictionary uploads, and waited on, so the sync moves
    // to the snippets only after this submission returns.
    dictionary_uploads()
        .submit([base = cx.base, token = cx.token, body] {
            upload_list(base, token, kDictionaryPath, body);
        })
        .wait();
}

void sync_snippet_list(const SyncContext& cx) {
    auto server = fetch_list<Snippet>(cx, kSnippetsPath, "items", &snippets_from_json);
    if (!server) return;
    const PelkaState& st = *cx.app.state;
    auto merged = merge_into(*st.snippets, *server, &save_snippets_file, st.snippets_path);
    (void)emit_snippets_synced(cx.app, merged);
    const std::string body = snippets_upload_body(merged);
    snippet_uploads()
        .submit([base = cx.base, token = cx.token, body] {
            upload_list(base, token, kSnippetsPath, body);
        })
        .wait();
}

}  // namespace

const json::Record<StatsSeed>& stats_seed_record() {
    static const json::Record<StatsSeed> r{
        "StatsSeed",
        {
            json::u64_field<StatsSeed>("words", &StatsSeed::words, std::nullopt),
            json::u64_field<StatsSeed>("seconds", &StatsSeed::seconds, std::nullopt),
            json::u64_field<StatsSeed>("dictations", &StatsSeed::dictations, std::nullopt),
        }};
    return r;
}

StatsSeed stats_seed(const std::vector<HistEntry>& history) {
    StatsSeed s;
    s.words = count_history_words(history);
    // Each word counts as 0.4 s, rounded to nearest: 1234 words give 493.6, stored as 494.
    s.seconds = static_cast<uint64_t>(std::llround(static_cast<double>(s.words) * 0.4));
    // One dictation per history entry.
    s.dictations = history.size();
    return s;
}

void first_sync(const AppHandle& app) {
    const PelkaState& st = *app.state;
    std::string url, token;
    std::vector<HistEntry> history;
    {
        // Config and history are copied together so the seed matches the token used. The locks are
        // released before any request.
        std::lock_guard cfg(st.config->mutex);
        std::lock_guard hist(st.history->mutex);
        url = st.config->value.backend_url;
        token = st.config->value.auth_token;
        history = st.history->value;
    }
    if (!has_sign_in(token)) return;
    auto client = http_client();
    if (!client) return;
    // An empty path gives the bare backend address that each step appends its own path to.
    SyncContext cx{app, *client, backend_address(url, ""), token};
    // The seed uses the history as copied above, before either list is merged.
    seed_stats_once(cx, history);
    sync_dictionary_list(cx);
    sync_snippet_list(cx);
    (void)emit_signal(app, "pelka://stats-synced");
}

}  // namespace pelka
