// One served WebSocket connection, plain or TLS; included only by the two files
// that instantiate it.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <type_traits>

#include "ws_standin_server.h"

namespace pelka::standin::peer_detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using beast::error_code;

// Serves one connection on the server's thread. Every asynchronous handler holds a shared pointer
// to keep the connection alive, and `Tls` picks an SSL stream under the WebSocket layer.
template <bool Tls>
class Conn : public WsPeer, public std::enable_shared_from_this<Conn<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

    // One queued outgoing action; `code` is used only for Close.
    struct Out {
        enum class Kind { Text, Binary, Close, Drop } kind;
        std::string data;
        unsigned short code = 1000;
    };

  public:
    // Extra arguments go to the stream, for TLS the SSL context.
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
        // The callback lives inside the stream, so it holds a weak pointer to avoid keeping the
        // connection alive through itself; only pings are recorded.
        ws_.control_callback(
            [w = this->weak_from_this()](websocket::frame_type kind, beast::string_view payload) {
                auto c = w.lock();
                if (!c || kind != websocket::frame_type::ping) return;
                c->server_->record(c->index_,
                                   {WsFrame::Kind::Ping, std::string(payload), WsClock::now()}, *c);
            });
        ws_.async_accept([self](error_code ec) {
            if (ec) return self->server_->ended(self->index_);
            // The script is copied under the lock and called without it, so a script may call
            // members of the server that lock the mutex.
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
        // Reads one message at a time; the buffer is emptied after copying, so each frame holds
        // just one message, and any read error ends the loop and reports the connection ended.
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
        // Posting onto the connection's executor keeps `out_` and `writing_` on the server's
        // thread whichever thread a script calls from.
        net::post(ws_.get_executor(), [self, o = std::move(o), delay]() mutable {
            if (delay.count() <= 0) return self->enqueue(std::move(o));
            // The timer is captured by its own handler to keep it alive until it fires; a timer
            // error still enqueues the action.
            auto t = std::make_shared<net::steady_timer>(self->ws_.get_executor(), delay);
            t->async_wait(
                [self, t, o = std::move(o)](error_code) mutable { self->enqueue(std::move(o)); });
        });
    }

    // Only one write may be outstanding on the stream, so a new write starts only when the queue
    // is idle.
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
        // The item stays at the front until its write completes, because the buffer refers to its
        // data; write errors are ignored and the queue moves on.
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
            // Closes the socket at once and discards everything still queued; the pending read
            // then fails and reports the connection ended.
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

template <bool Tls, class... A>
void serve(WsStandin::Impl* server, int index, tcp::socket s, A&&... a) {
    auto c = std::make_shared<Conn<Tls>>(server, index, std::move(s), std::forward<A>(a)...);
    {
        std::lock_guard lk(server->m);
        // Registered before start so peer(index) can find it, and the list keeps the connection
        // alive beyond its handlers.
        server->peers.push_back(c);
    }
    c->start();
}

}  // namespace pelka::standin::peer_detail
