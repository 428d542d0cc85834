// The WebSocket connection of both kinds; included only by the two files that
// instantiate it.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket.hpp>

#include <type_traits>

#include "recognition/stream_connection.h"

namespace pelka::stream_connection_detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

// WsConnection is one WebSocket client, over plain TCP when Tls is false and over TLS on TCP when
// it is true. Each asynchronous step captures a shared_ptr to the object, so the object stays
// alive until its last handler has run. That means it must be owned by a shared_ptr, as the make_*
// functions do.
template <bool Tls>
class WsConnection : public StreamConnection,
                     public std::enable_shared_from_this<WsConnection<Tls>> {
    using Next = std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

  public:
    // The extra arguments go to the stream's constructor: none for the plain kind, and the
    // ssl::context for the TLS kind.
    template <class... A>
    explicit WsConnection(net::io_context& ioc, A&&... a)
        : ws_(ioc, std::forward<A>(a)...), resolver_(ioc) {}

    void open(const StreamUrl& u, std::optional<std::chrono::milliseconds> timeout,
              Done done) override {
        auto self = this->shared_from_this();
        // open chains the steps resolve, TCP connect, then for TLS the SNI name, peer verification
        // and TLS handshake, and last the WebSocket handshake. The first error ends the chain by
        // passing it to done; otherwise done gets the handshake's result.
        resolver_.async_resolve(
            u.host, u.port,
            [self, u, timeout, done](error_code ec, tcp::resolver::results_type res) {
                if (ec) return done(ec);
                auto& low = beast::get_lowest_layer(self->ws_);
                // The expiry is set on the TCP layer and stays until handshake() clears it. So the
                // optional timeout covers both the connect and the TLS handshake.
                if (timeout) low.expires_after(*timeout);
                low.async_connect(res, [self, u, timeout, done](error_code ec,
                                                                const tcp::endpoint&) {
                    if (ec) return done(ec);
                    // Frames must leave at once, not wait for the peer's delayed ACK.
                    error_code nd;
                    // Setting the option is best effort: its error lands in nd and does not stop
                    // the open.
                    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), nd);
                    if constexpr (Tls) {
                        auto& tls = self->ws_.next_layer();
                        // The SNI host name has to be set before the handshake so the server can
                        // present the right certificate. On failure, the OpenSSL error-queue code
                        // becomes an error in the ssl category.
                        if (!SSL_set_tlsext_host_name(tls.native_handle(), u.host.c_str()))
                            return done(error_code(static_cast<int>(::ERR_get_error()),
                                                   net::error::get_ssl_category()));
                        // With verify_peer and host-name verification, the handshake fails unless
                        // the certificate chain verifies and matches u.host.
                        tls.set_verify_mode(ssl::verify_peer);
                        tls.set_verify_callback(ssl::host_name_verification(u.host));
                        tls.async_handshake(ssl::stream_base::client,
                                            [self, u, timeout, done](error_code ec) {
                                                if (ec) return done(ec);
                                                self->handshake(u, timeout, done);
                                            });
                    } else {
                        self->handshake(u, timeout, done);
                    }
                });
            });
    }

    void write(bool binary, std::shared_ptr<const std::string> data, Done done) override {
        auto self = this->shared_from_this();
        // The text/binary flag is set on the stream before every write. The data shared_ptr is
        // captured so the buffer lives until the write completes.
        ws_.binary(binary);
        ws_.async_write(net::buffer(*data),
                        [self, data, done](error_code ec, size_t) { done(ec); });
    }

    void ping(Done done) override {
        auto self = this->shared_from_this();
        // The ping carries an empty payload.
        ws_.async_ping({}, [self, done](error_code ec) { done(ec); });
    }

    void read(ReadDone done) override {
        auto self = this->shared_from_this();
        // The buffer is cleared before each read, so the answered text holds only the new message.
        // On an error, done gets an empty string.
        buffer_.clear();
        ws_.async_read(buffer_, [self, done](error_code ec, size_t) {
            done(ec, ec ? std::string() : beast::buffers_to_string(self->buffer_.data()));
        });
    }

    // shut cancels a pending resolve and closes the socket directly, with no WebSocket close
    // frame. Errors are ignored, and pending operations on the socket complete with an error.
    void shut() override {
        error_code ec;
        resolver_.cancel();
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

  private:
    // The TCP expiry is turned off and the WebSocket time-outs take over. The handshake gets
    // open's timeout, or none when it had none. There is no idle timeout and there are no
    // automatic keep-alive pings, so a silent peer never ends the stream; pings happen only
    // through ping().
    void handshake(const StreamUrl& u, std::optional<std::chrono::milliseconds> timeout,
                   Done done) {
        // The WebSocket layer keeps its own time-outs; the TCP one is off from here.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t =
            websocket::stream_base::timeout::suggested(beast::role_type::client);
        t.handshake_timeout =
            timeout ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(*timeout)
                    : websocket::stream_base::none();
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        ws_.set_option(t);
        auto self = this->shared_from_this();
        // host_header is sent as the Host header and path as the request target.
        ws_.async_handshake(u.host_header, u.path, [self, done](error_code ec) { done(ec); });
    }

    // ws_ owns the whole layer stack; get_lowest_layer reaches its tcp_stream in both kinds.
    websocket::stream<Next> ws_;
    tcp::resolver resolver_;
    beast::flat_buffer buffer_;
};

}  // namespace pelka::stream_connection_detail
