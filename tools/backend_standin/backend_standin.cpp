/*
 * Serves an account backend from per-token and per-session state held under one mutex. The
 * constructor routes every GET and POST to serve. serve checks scripted answers first: a queued
 * one-off reply, then a standing reply, then a queued delay. After that it answers sign-in routes
 * from the session table and hands "/api/pelka/" requests with a bearer token to serve_api. Tests
 * fill this state through the setters and read it back through the getters and the request log.
 */
#include "backend_standin.h"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <thread>

namespace pelka::standin {

namespace {

// Uses reply's default JSON content type for every built-in answer.
Reply json_reply(int status, std::string body) {
    return reply(status, std::move(body));
}

// The stand-in reads and writes its JSON with nlohmann directly, independent of
// the program's own record layer, so a fault there cannot hide in both.
using Json = nlohmann::ordered_json;

// The value of the single member `key` of an object body {"key": value}, compact.
bool single_member(const std::string& body, const std::string& key, std::string& value) {
    // Bad JSON gives a discarded value rather than an exception, so the object check below rejects
    // it.
    Json parsed = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object() || parsed.size() != 1 || !parsed.contains(key)) return false;
    // Example: {"pairs":[["a","b"]]} with key "pairs" stores [["a","b"]]; any second member makes
    // it fail.
    value = parsed[key].dump();
    return true;
}

// Every value is stored as a JSON string, so quotes in it are escaped; ordered_json keeps the
// members in the order given.
std::string object_text(std::initializer_list<std::pair<const char*, std::string>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) o[k] = v;
    return o.dump();
}

}  // namespace

BackendStandin::BackendStandin() {
    for (const char* method : {"GET", "POST"})
        http_.handle(method, "/*", [this](const RecordedRequest& req) { return serve(req); });
}

BackendStandin::~BackendStandin() = default;

std::string BackendStandin::base_url() const {
    return http_.base_url();
}

void BackendStandin::queue_session_id(const std::string& id) {
    std::lock_guard lk(m_);
    session_queue_.push_back(id);
}

void BackendStandin::verify(const std::string& session, const std::string& token,
                            const std::string& email) {
    // The poll answers 200 with the status, email and token members in that order.
    set_poll_reply(session, 200,
                   object_text({{"status", "verified"}, {"email", email}, {"token", token}}));
}

void BackendStandin::set_poll_reply(const std::string& session, int status, std::string body) {
    std::lock_guard lk(m_);
    // Replaces any earlier reply, including the default "pending" body.
    sessions_[session] = Session{status, std::move(body)};
}

std::vector<std::string> BackendStandin::magic_link_bodies() const {
    std::lock_guard lk(m_);
    return magic_link_bodies_;
}

void BackendStandin::set_dictionary(const std::string& token, std::string pairs_json) {
    std::lock_guard lk(m_);
    // operator[] creates the account with default data when the token is new.
    accounts_[token].dictionary = std::move(pairs_json);
}
void BackendStandin::set_snippets(const std::string& token, std::string items_json) {
    std::lock_guard lk(m_);
    accounts_[token].snippets = std::move(items_json);
}
std::string BackendStandin::dictionary(const std::string& token) const {
    std::lock_guard lk(m_);
    // Looks up with find so that a read never creates an account.
    auto it = accounts_.find(token);
    return it == accounts_.end() ? "[]" : it->second.dictionary;
}
std::string BackendStandin::snippets(const std::string& token) const {
    std::lock_guard lk(m_);
    auto it = accounts_.find(token);
    return it == accounts_.end() ? "[]" : it->second.snippets;
}
void BackendStandin::set_stats(const std::string& token, std::string body_json) {
    std::lock_guard lk(m_);
    accounts_[token].stats = std::move(body_json);
}
std::vector<std::string> BackendStandin::seeds(const std::string& token) const {
    std::lock_guard lk(m_);
    auto it = accounts_.find(token);
    return it == accounts_.end() ? std::vector<std::string>{} : it->second.seeds;
}

void BackendStandin::script_next(const std::string& method, const std::string& path, Reply r) {
    std::lock_guard lk(m_);
    // Each call adds to a first-in, first-out queue for that "METHOD PATH" key.
    next_[method + " " + path].push_back(std::move(r));
}
void BackendStandin::script_always(const std::string& method, const std::string& path, Reply r) {
    std::lock_guard lk(m_);
    always_[method + " " + path] = std::move(r);
}
void BackendStandin::delay_next(const std::string& method, const std::string& path,
                                std::chrono::milliseconds d) {
    std::lock_guard lk(m_);
    delays_[method + " " + path].push_back(d);
}
// Sessions, accounts and recorded bodies are kept.
void BackendStandin::clear_scripts() {
    std::lock_guard lk(m_);
    next_.clear();
    always_.clear();
    delays_.clear();
}

std::vector<std::string> BackendStandin::request_lines() const {
    std::vector<std::string> out;
    // Lists req.target, while serve matches scripts on req.path.
    for (auto& r : http_.requests()) out.push_back(r.method + " " + r.target);
    return out;
}

Reply BackendStandin::serve(const RecordedRequest& req) {
    const std::string key = req.method + " " + req.path;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lk(m_);
        // A queued one-off reply wins over a standing one and returns before any queued delay is
        // taken, so it carries only its own delay.
        if (auto it = next_.find(key); it != next_.end() && !it->second.empty()) {
            Reply r = it->second.front();
            it->second.erase(it->second.begin());
            return r;
        }
        if (auto it = always_.find(key); it != always_.end()) return it->second;
        if (auto it = delays_.find(key); it != delays_.end() && !it->second.empty()) {
            delay = it->second.front();
            it->second.erase(it->second.begin());
        }
    }
    Reply r;
    if (req.method == "POST" && (req.path == "/auth/magic-link" || req.path == "/auth/session")) {
        std::lock_guard lk(m_);
        if (req.path == "/auth/magic-link") magic_link_bodies_.push_back(req.body);
        std::string id;
        if (!session_queue_.empty()) {
            id = session_queue_.front();
            session_queue_.erase(session_queue_.begin());
        } else {
            id = "session-" + std::to_string(++session_counter_);
        }
        // try_emplace leaves alone a reply set earlier with verify or set_poll_reply for a queued
        // id; a new id starts as pending.
        sessions_.try_emplace(id);
        r = json_reply(200, object_text({{"session_id", id}}));
    } else if (req.method == "GET" && req.path == "/auth/google") {
        r = reply(200, "<html>Google</html>", "text/html");
    } else if (req.method == "GET" && req.path.rfind("/auth/poll/", 0) == 0) {
        std::lock_guard lk(m_);
        // 11 is the length of "/auth/poll/", so "/auth/poll/abc" looks up "abc"; an unknown id
        // answers 404 with status "expired".
        auto it = sessions_.find(req.path.substr(11));
        r = it == sessions_.end() ? json_reply(404, R"({"status":"expired"})")
                                  : json_reply(it->second.status, it->second.body);
    } else if (req.path.rfind("/api/pelka/", 0) == 0) {
        const std::string auth = req.header("authorization");
        // The length of "Bearer " is 7, so a header that is exactly that has an empty token and is
        // refused.
        if (auth.rfind("Bearer ", 0) != 0 || auth.size() == 7)
            r = json_reply(401, R"({"error":"unauthorized"})");
        else
            r = serve_api(req, auth.substr(7));
    } else {
        r = json_reply(404, R"({"error":"not found"})");
    }
    // The delay taken above applies only to built-in answers, which are already stored by this
    // point.
    r.delay = delay;
    return r;
}

Reply BackendStandin::serve_api(const RecordedRequest& req, const std::string& token) {
    std::lock_guard lk(m_);
    // The first request with a new token creates an account with the default empty lists and zero
    // statistics.
    Account& acc = accounts_[token];
    const std::string& p = req.path;
    if (req.method == "GET" && p == "/api/pelka/stats") return json_reply(200, acc.stats);
    if (req.method == "POST" && p == "/api/pelka/stats/seed") {
        acc.seeds.push_back(req.body);
        return json_reply(200, R"({"ok":true})");
    }
    if (p == "/api/pelka/dictionary" || p == "/api/pelka/snippets") {
        const bool dict = p == "/api/pelka/dictionary";
        const std::string member = dict ? "pairs" : "items";
        std::string& stored = dict ? acc.dictionary : acc.snippets;
        // The stored raw text is spliced in unchanged, for example {"pairs":[]} for a new account.
        if (req.method == "GET") return json_reply(200, "{\"" + member + "\":" + stored + "}");
        if (req.method == "POST") {
            std::string value;
            if (!single_member(req.body, member, value))
                return json_reply(400, R"({"error":"bad body"})");
            // The upload replaces the stored value with the compact text of the member.
            stored = value;
            return json_reply(200, R"({"ok":true})");
        }
    }
    return json_reply(404, R"({"error":"not found"})");
}

}  // namespace pelka::standin
