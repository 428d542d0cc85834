// A scriptable HTTP stand-in for tests: listens on 127.0.0.1 on an ephemeral port,
// records every request and answers from a script (status, body, headers, delay)
// per method and path. It stands in for the outside servers the program talks to
// (the backend, Groq, Anthropic, downloads); it is never a mock of our own code.
//
// Thread safety: all members may be called from any thread while it runs.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelka::standin {

struct FilePart {
    std::string name, filename, content_type, content;
};

struct RecordedRequest {
    std::string method;
    std::string path;    // without the query, percent-decoded
    std::string target;  // the request target exactly as sent
    std::string query;   // raw, without "?"
    // Names lower-cased. httplib percent-decodes header values as it reads them,
    // so an encoded value is seen decoded here.
    std::map<std::string, std::string> headers;
    std::string body;             // empty for a multipart request
    std::vector<FilePart> parts;  // multipart parts in the order they came
    std::string header(const std::string& lower) const {
        auto it = headers.find(lower);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::map<std::string, std::string> headers;
    std::chrono::milliseconds delay{0};  // before the answer is sent
    // Sent in pieces without a content length (chunked) when true.
    bool chunked = false;
};

class HttpStandin {
  public:
    HttpStandin();
    ~HttpStandin();
    HttpStandin(const HttpStandin&) = delete;
    HttpStandin& operator=(const HttpStandin&) = delete;

    int port() const;
    std::string base_url() const;  // "http://127.0.0.1:PORT"

    // Replies for METHOD + PATH: queued ones are used first, one per request, then
    // the lasting one; a path ending in "*" matches every path with that prefix.
    // Unscripted requests answer 404 with an empty body.
    void queue(const std::string& method, const std::string& path, Reply r);
    void always(const std::string& method, const std::string& path, Reply r);
    // A reply computed from the request (wins over the scripts for that route).
    void handle(const std::string& method, const std::string& path,
                std::function<Reply(const RecordedRequest&)> fn);
    void clear_scripts();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    // Waits until at least `n` requests were recorded; false on time-out.
    bool wait_for_requests(size_t n, std::chrono::milliseconds timeout) const;
    void clear_requests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelka::standin
