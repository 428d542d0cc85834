#include "ws_standin.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace pelka::standin {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

std::string check_start_message(const std::string& text) {
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        return std::string("not JSON: ") + e.what();
    }
    if (!j.is_object()) return "not an object";
    if (j.dump() != text) return "not compact JSON in the expected form";
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> want = {"api_key", "audio_format", "enable_endpoint_detection"};
    if (j.contains("language_hints")) want.push_back("language_hints");
    for (const char* k : {"model", "num_channels", "sample_rate"}) want.push_back(k);
    if (keys != want) return "members missing, extra or out of order";
    if (!j["api_key"].is_string()) return "api_key is not a string";
    if (j["audio_format"] != "pcm_s16le") return "audio_format is not pcm_s16le";
    if (j["enable_endpoint_detection"] != true) return "endpoint detection is not on";
    if (j.contains("language_hints")) {
        const auto& h = j["language_hints"];
        if (!h.is_array() || h.size() != 1 || !h[0].is_string()) return "bad language_hints";
    }
    if (j["model"] != "stt-rt-v4") return "model is not stt-rt-v4";
    if (j["num_channels"] != 1) return "num_channels is not 1";
    if (!j["sample_rate"].is_number_unsigned()) return "sample_rate is not an unsigned integer";
    return {};
}

struct WsStandin::Impl {
    net::io_context ioc;
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{ioc};
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::vector<WsConnectionLog> logs;
    std::vector<std::shared_ptr<WsPeer>> peers;
    Script frame_script;
    std::function<void(WsPeer&)> connect_script;
    int refuse = 0;
    std::thread thread;

    void record(int index, WsFrame f, WsPeer& peer) {
        Script script;
        {
            std::lock_guard lk(m);
            auto& log = logs[static_cast<size_t>(index)];
            if (log.frames.empty()) {
                if (f.kind != WsFrame::Kind::Text)
                    log.start_problem = "first frame is not a text frame";
                else
                    log.start_problem = check_start_message(f.data);
                log.start_ok = log.start_problem.empty();
            }
            log.frames.push_back(f);
            script = frame_script;
        }
        cv.notify_all();
        if (script) script(peer, f);
    }
    void ended(int index) {
        {
            std::lock_guard lk(m);
            logs[static_cast<size_t>(index)].ended = true;
        }
        cv.notify_all();
    }
    void accept();
};

namespace {

template <bool Tls>
class Conn : public WsPeer, public std::enable_shared_from_this<Conn<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

    struct Out {
        enum class Kind { Text, Binary, Close, Drop } kind;
        std::string data;
        unsigned short code = 1000;
    };

  public:
    template <class... A>
    Conn(WsStandin::Impl* server, int index, tcp::socket s, A&&... a)
        : server_(server), index_(index), ws_(std::move(s), std::forward<A>(a)...) {}

    int index() const override { return index_; }
    void send_text(std::string t, std::chrono::milliseconds d) override {
        later({Out::Kind::Text, std::move(t)}, d);
    }
    void send_binary(std::string b, std::chrono::milliseconds d) override {
        later({Out::Kind::Binary, std::move(b)}, d);
    }
    void close(unsigned short code, std::chrono::milliseconds d) override {
        later({Out::Kind::Close, {}, code}, d);
    }
    void drop(std::chrono::milliseconds d) override { later({Out::Kind::Drop, {}}, d); }

    void start() {
        auto self = this->shared_from_this();
        if constexpr (Tls) {
            ws_.next_layer().async_handshake(ssl::stream_base::server, [self](error_code ec) {
                if (ec) return self->server_->ended(self->index_);
                self->accept_ws();
            });
        } else {
            accept_ws();
        }
    }

  private:
    void accept_ws() {
        auto self = this->shared_from_this();
        ws_.control_callback(
            [w = this->weak_from_this()](websocket::frame_type kind, beast::string_view payload) {
                auto c = w.lock();
                if (!c || kind != websocket::frame_type::ping) return;
                c->server_->record(c->index_,
                                   {WsFrame::Kind::Ping, std::string(payload), WsClock::now()}, *c);
            });
        ws_.async_accept([self](error_code ec) {
            if (ec) return self->server_->ended(self->index_);
            std::function<void(WsPeer&)> script;
            {
                std::lock_guard lk(self->server_->m);
                script = self->server_->connect_script;
            }
            if (script) script(*self);
            self->read();
        });
    }

    void read() {
        auto self = this->shared_from_this();
        ws_.async_read(buffer_, [self](error_code ec, size_t) {
            if (ec) return self->server_->ended(self->index_);
            WsFrame f{self->ws_.got_text() ? WsFrame::Kind::Text : WsFrame::Kind::Binary,
                      beast::buffers_to_string(self->buffer_.data()), WsClock::now()};
            self->buffer_.consume(self->buffer_.size());
            self->server_->record(self->index_, std::move(f), *self);
            self->read();
        });
    }

    void later(Out o, std::chrono::milliseconds delay) {
        auto self = this->shared_from_this();
        net::post(ws_.get_executor(), [self, o = std::move(o), delay]() mutable {
            if (delay.count() <= 0) return self->enqueue(std::move(o));
            auto t = std::make_shared<net::steady_timer>(self->ws_.get_executor(), delay);
            t->async_wait(
                [self, t, o = std::move(o)](error_code) mutable { self->enqueue(std::move(o)); });
        });
    }

    void enqueue(Out o) {
        out_.push_back(std::move(o));
        if (!writing_) write_next();
    }

    void write_next() {
        if (out_.empty()) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = this->shared_from_this();
        Out& o = out_.front();
        auto done = [self](error_code, auto&&...) {
            self->out_.pop_front();
            self->write_next();
        };
        switch (o.kind) {
            case Out::Kind::Text:
            case Out::Kind::Binary:
                ws_.text(o.kind == Out::Kind::Text);
                ws_.async_write(net::buffer(o.data), done);
                break;
            case Out::Kind::Close:
                ws_.async_close(websocket::close_reason(o.code), done);
                break;
            case Out::Kind::Drop: {
                error_code ec;
                beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
                beast::get_lowest_layer(ws_).socket().close(ec);
                out_.clear();
                writing_ = false;
                break;
            }
        }
    }

    WsStandin::Impl* server_;
    int index_;
    websocket::stream<Next> ws_;
    beast::flat_buffer buffer_;
    std::deque<Out> out_;
    bool writing_ = false;
};

}  // namespace

void WsStandin::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket s) {
        if (ec) return;
        bool refused = false;
        int index = 0;
        {
            std::lock_guard lk(m);
            if (refuse > 0) {
                --refuse;
                refused = true;
            } else {
                index = static_cast<int>(logs.size());
                logs.emplace_back();
            }
        }
        error_code nd;
        s.set_option(tcp::no_delay(true), nd);
        if (refused) {
            error_code ignored;
            s.close(ignored);
        } else if (tls) {
            auto c = std::make_shared<Conn<true>>(this, index, std::move(s), *tls);
            {
                std::lock_guard lk(m);
                peers.push_back(c);
            }
            c->start();
        } else {
            auto c = std::make_shared<Conn<false>>(this, index, std::move(s));
            {
                std::lock_guard lk(m);
                peers.push_back(c);
            }
            c->start();
        }
        accept();
    });
}

WsStandin::WsStandin(std::optional<TlsFiles> tls) : impl_(std::make_shared<Impl>()) {
    if (tls) {
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls->cert_pem_file);
        impl_->tls->use_private_key_file(tls->key_pem_file, ssl::context::pem);
    }
    tcp::endpoint ep{net::ip::make_address("127.0.0.1"), 0};
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->accept();
    impl_->thread = std::thread([i = impl_.get()] { i->ioc.run(); });
}

WsStandin::~WsStandin() {
    impl_->ioc.stop();
    impl_->thread.join();
    std::lock_guard lk(impl_->m);
    impl_->peers.clear();
}

int WsStandin::port() const {
    return impl_->acceptor.local_endpoint().port();
}

std::string WsStandin::url(const std::string& path) const {
    return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) + path;
}

void WsStandin::on_frame(Script s) {
    std::lock_guard lk(impl_->m);
    impl_->frame_script = std::move(s);
}

void WsStandin::on_connect(std::function<void(WsPeer&)> s) {
    std::lock_guard lk(impl_->m);
    impl_->connect_script = std::move(s);
}

void WsStandin::refuse_next(int n) {
    std::lock_guard lk(impl_->m);
    impl_->refuse = n;
}

std::vector<WsConnectionLog> WsStandin::connections() const {
    std::lock_guard lk(impl_->m);
    return impl_->logs;
}

std::shared_ptr<WsPeer> WsStandin::peer(int index) const {
    std::lock_guard lk(impl_->m);
    for (auto& p : impl_->peers)
        if (p->index() == index) return p;
    return nullptr;
}

bool WsStandin::wait_until(const std::function<bool(const std::vector<WsConnectionLog>&)>& pred,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock lk(impl_->m);
    return impl_->cv.wait_for(lk, timeout, [&] { return pred(impl_->logs); });
}

bool make_self_signed_cert(const std::string& cert_file, const std::string& key_file) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return false;
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    bool ok = true;
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        ok = ok && ext && X509_add_ext(x, ext, -1);
        if (ext) X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
    FILE* cf = ok ? std::fopen(cert_file.c_str(), "wb") : nullptr;
    ok = cf && PEM_write_X509(cf, x);
    if (cf) std::fclose(cf);
    FILE* kf = ok ? std::fopen(key_file.c_str(), "wb") : nullptr;
    ok = kf && PEM_write_PrivateKey(kf, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (kf) std::fclose(kf);
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace pelka::standin
