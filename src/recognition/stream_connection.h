// The streaming session's WebSocket connection, plain or TLS, behind one
// interface. Boost.Beast is very slow to compile: it stays in the two files that
// build a connection (stream_connection_plain.cpp, stream_connection_tls.cpp), which
// compile side by side, and out of the session.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "recognition/soniox_protocol.h"

namespace pelka {

// Its handlers keep it alive; `shut` closes the socket so that pending operations
// end at once.
class StreamConnection {
  public:
    using error_code = boost::system::error_code;
    using Done = std::function<void(error_code)>;
    using ReadDone = std::function<void(error_code, std::string)>;
    virtual ~StreamConnection() = default;
    virtual void open(const StreamUrl& u, std::optional<std::chrono::milliseconds> timeout,
                      Done done) = 0;
    virtual void write(bool binary, std::shared_ptr<const std::string> data, Done done) = 0;
    virtual void ping(Done done) = 0;
    virtual void read(ReadDone done) = 0;
    virtual void shut() = 0;
};

std::shared_ptr<StreamConnection> make_plain_stream_connection(boost::asio::io_context& ioc);
std::shared_ptr<StreamConnection> make_tls_stream_connection(boost::asio::io_context& ioc,
                                                             boost::asio::ssl::context& tls);

// True for a read that ended because the peer closed the connection, in any of the
// ways a WebSocket over TCP or TLS can end.
bool is_stream_closed(const boost::system::error_code& ec);

}  // namespace pelka
