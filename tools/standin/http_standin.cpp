/*
 * Wraps an httplib server on a loopback ephemeral port with a script of replies and a log of
 * requests. Every handler calls serve(), which turns the request into a RecordedRequest, appends
 * it to log under m and wakes cv. serve() then asks pick() for a reply from routes and writes it
 * out, answering 404 when no route matches. The scripting methods and accessors share m with
 * httplib's worker threads, and wait_for_requests blocks on cv until the log is long enough.
 */
#include "http_standin.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace pelka::standin {

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Replies for one method and path. fn wins over the rest, then queued replies are used one per
// request, then lasting. A route whose queue ran out and that has no lasting reply gives 404.
struct Route {
    std::deque<Reply> queued;
    std::optional<Reply> lasting;
    std::function<Reply(const RecordedRequest&)> fn;
};

bool matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}
}  // namespace

struct HttpStandin::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<RecordedRequest> log;
    std::map<std::string, Route> routes;  // key "METHOD PATH"

    std::optional<Reply> pick(const RecordedRequest& rec) {
        std::unique_lock lk(m);
        // Exact routes first, then the longest prefix route.
        Route* best = nullptr;
        size_t best_len = 0;
        for (auto& [key, route] : routes) {
            auto sp = key.find(' ');
            if (key.substr(0, sp) != rec.method) continue;
            std::string pattern = key.substr(sp + 1);
            if (!matches(pattern, rec.path)) continue;
            size_t len = pattern.back() == '*' ? pattern.size() - 1 : SIZE_MAX;
            if (!best || len > best_len) best = &route, best_len = len;
        }
        if (!best) return std::nullopt;
        if (best->fn) {
            auto fn = best->fn;
            // The handler is copied and the lock dropped before the call. The handler may then
            // call requests() or other members without deadlocking on m, and clear_scripts()
            // cannot destroy the function while it runs.
            lk.unlock();
            return fn(rec);
        }
        if (!best->queued.empty()) {
            Reply r = best->queued.front();
            best->queued.pop_front();
            return r;
        }
        return best->lasting;
    }

    // Bodies are read through the content reader so that multipart parts are
    // recorded in the order they came on the wire (httplib's own table sorts them).
    void serve(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader* reader) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        rec.target = req.target;
        auto q = req.target.find('?');
        if (q != std::string::npos) rec.query = req.target.substr(q + 1);
        // Header names are lower-cased; when a name repeats, the value met last in httplib's order
        // overwrites the earlier ones.
        for (auto& [k, v] : req.headers) rec.headers[lower(k)] = v;
        // GET and DELETE handlers pass no reader, so their body comes from req.body.
        if (!reader) {
            rec.body = req.body;
        } else if (req.is_multipart_form_data()) {
            (*reader)(
                [&](const httplib::MultipartFormData& f) {
                    // Each part header opens a new FilePart, and the content callback that follows
                    // appends to the latest one.
                    rec.parts.push_back({f.name, f.filename, f.content_type, ""});
                    return true;
                },
                [&](const char* data, size_t n) {
                    rec.parts.back().content.append(data, n);
                    return true;
                });
        } else {
            (*reader)([&](const char* data, size_t n) {
                rec.body.append(data, n);
                return true;
            });
        }
        {
            // The request is logged before the reply is chosen or delayed, so wait_for_requests
            // can return while a delayed reply is still pending.
            std::lock_guard lk(m);
            log.push_back(rec);
        }
        cv.notify_all();
        auto reply = pick(rec);
        if (!reply) {
            res.status = 404;
            return;
        }
        // The delay sleeps on the httplib worker thread that handles this connection.
        if (reply->delay.count() > 0) std::this_thread::sleep_for(reply->delay);
        res.status = reply->status;
        for (auto& [k, v] : reply->headers) res.set_header(k, v);
        if (reply->chunked) {
            // The body is copied into a shared_ptr that the provider owns, because the reply is
            // gone by the time httplib pulls data. With 4096-byte pieces, 10000 bytes go out as
            // 4096, 4096 and 1808 before done().
            auto body = std::make_shared<std::string>(reply->body);
            res.set_chunked_content_provider(
                reply->content_type, [body](size_t offset, httplib::DataSink& sink) {
                    if (offset >= body->size()) {
                        sink.done();
                        return true;
                    }
                    size_t n = std::min<size_t>(4096, body->size() - offset);
                    sink.write(body->data() + offset, n);
                    return true;
                });
        } else {
            res.set_content(reply->body, reply->content_type);
        }
    }
};

HttpStandin::HttpStandin() : impl_(std::make_unique<Impl>()) {
    auto* impl = impl_.get();
    auto h = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serve(req, res, nullptr);
    };
    auto hr = [impl](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { impl->serve(req, res, &reader); };
    // The '.*' pattern routes every path to serve(). POST, PUT and PATCH get the content reader,
    // so their bodies stream through it.
    impl->server.Get(".*", h);
    impl->server.Post(".*", hr);
    impl->server.Put(".*", hr);
    impl->server.Delete(".*", h);
    impl->server.Patch(".*", hr);
    impl->server.set_payload_max_length(256u << 20);
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // listen_after_bind runs on the thread; the socket is bound already, so
    // connections made before it starts accepting simply wait in the backlog.
    while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpStandin::~HttpStandin() {
    // stop() makes listen_after_bind return, so the join can finish.
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpStandin::port() const {
    return impl_->port;
}
std::string HttpStandin::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void HttpStandin::queue(const std::string& method, const std::string& path, Reply r) {
    std::lock_guard lk(impl_->m);
    impl_->routes[method + " " + path].queued.push_back(std::move(r));
}
void HttpStandin::always(const std::string& method, const std::string& path, Reply r) {
    std::lock_guard lk(impl_->m);
    impl_->routes[method + " " + path].lasting = std::move(r);
}
void HttpStandin::handle(const std::string& method, const std::string& path,
                         std::function<Reply(const RecordedRequest&)> fn) {
    std::lock_guard lk(impl_->m);
    impl_->routes[method + " " + path].fn = std::move(fn);
}
void HttpStandin::clear_scripts() {
    std::lock_guard lk(impl_->m);
    impl_->routes.clear();
}
std::vector<RecordedRequest> HttpStandin::requests() const {
    std::lock_guard lk(impl_->m);
    return impl_->log;
}
std::vector<RecordedRequest> HttpStandin::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    // requests() copies the log under the lock, so the filtering runs without holding it; a path
    // ending in '*' selects by prefix here too.
    for (auto& r : requests())
        if (matches(path, r.path)) out.push_back(r);
    return out;
}
bool HttpStandin::wait_for_requests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->m);
    return impl_->cv.wait_for(lk, timeout, [&] { return impl_->log.size() >= n; });
}
void HttpStandin::clear_requests() {
    std::lock_guard lk(impl_->m);
    impl_->log.clear();
}

}  // namespace pelka::standin
