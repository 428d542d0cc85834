// A stateful stand-in for the backend's account endpoints, on top of HttpStandin:
// sign-in sessions with polling, and per-token statistics, statistics seeds,
// dictionary and snippet lists. Tests script what the real server would do
// (a verified session, a stored list, an error status, a slow answer) and read
// the request log afterwards. It is a test fixture, not a backend.
//
// Endpoints:
//   POST /auth/magic-link, POST /auth/session -> {"session_id": next id}
//   GET  /auth/google?session_id=             -> 200, records the visit
//   GET  /auth/poll/{id}                      -> the session's poll reply
//   GET  /api/pelka/stats                     -> the token's statistics body
//   POST /api/pelka/stats/seed                -> records the seed body
//   GET/POST /api/pelka/dictionary            -> {"pairs": ...} of the token
//   GET/POST /api/pelka/snippets              -> {"items": ...} of the token
// "/api/pelka/" requests without "authorization: Bearer {token}" answer 401.
//
// Thread safety: every member may be called from any thread while it runs.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_standin.h"

namespace pelka::standin {

class BackendStandin {
  public:
    BackendStandin();
    ~BackendStandin();
    BackendStandin(const BackendStandin&) = delete;
    BackendStandin& operator=(const BackendStandin&) = delete;

    std::string base_url() const;
    HttpStandin& http() { return http_; }

    // --- sign-in ------------------------------------------------------------
    // Session ids handed out by the two session endpoints, in order; after the
    // queue runs dry the ids are "session-1", "session-2", ...
    void queue_session_id(const std::string& id);
    // A session polls "pending" until it is verified or given another reply.
    void verify(const std::string& session, const std::string& token, const std::string& email);
    void set_poll_reply(const std::string& session, int status, std::string body);
    std::vector<std::string> magic_link_bodies() const;  // raw bodies, in order

    // --- per-token account data (raw JSON texts) -----------------------------
    // The stored dictionary/snippet list of a token is the JSON value of `pairs`
    // or `items` as last uploaded (or set here); "[]" when none.
    void set_dictionary(const std::string& token, std::string pairs_json);
    void set_snippets(const std::string& token, std::string items_json);
    std::string dictionary(const std::string& token) const;
    std::string snippets(const std::string& token) const;
    void set_stats(const std::string& token, std::string body_json);
    std::vector<std::string> seeds(const std::string& token) const;  // raw seed bodies

    // --- scripting ------------------------------------------------------------
    // The next request of METHOD PATH (exact path) is answered with `r` instead of
    // being served; nothing is stored.
    void script_next(const std::string& method, const std::string& path, Reply r);
    // Every request of METHOD PATH answers `r` until cleared.
    void script_always(const std::string& method, const std::string& path, Reply r);
    // The next request of METHOD PATH is served (stored) at once, but its answer
    // waits `d`.
    void delay_next(const std::string& method, const std::string& path,
                    std::chrono::milliseconds d);
    void clear_scripts();

    // --- request log ------------------------------------------------------------
    std::vector<RecordedRequest> requests() const { return http_.requests(); }
    std::vector<RecordedRequest> requests_to(const std::string& path) const {
        return http_.requests_to(path);
    }
    bool wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
        return http_.wait_for_requests(n, timeout);
    }
    // "METHOD target" of every request, in arrival order.
    std::vector<std::string> request_lines() const;

  private:
    struct Session {
        int status = 200;
        std::string body = R"({"status":"pending"})";
    };
    struct Account {
        std::string dictionary = "[]";
        std::string snippets = "[]";
        std::string stats = R"({"total_words":0,"total_dictations":0,"total_seconds":0})";
        std::vector<std::string> seeds;
    };

    Reply serve(const RecordedRequest& req);
    Reply serve_api(const RecordedRequest& req, const std::string& token);

    HttpStandin http_;
    mutable std::mutex m_;
    std::vector<std::string> session_queue_;
    int session_counter_ = 0;
    std::map<std::string, Session> sessions_;
    std::map<std::string, Account> accounts_;
    std::vector<std::string> magic_link_bodies_;
    std::map<std::string, std::vector<Reply>> next_;  // "METHOD PATH"
    std::map<std::string, Reply> always_;
    std::map<std::string, std::vector<std::chrono::milliseconds>> delays_;
};

// A scripted answer: status, body and content type.
inline Reply reply(int status, std::string body, std::string content_type = "application/json") {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

}  // namespace pelka::standin
