// The WebSocket connection over TLS (the service's wss:// address).
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "recognition/stream_connection_ws.h"

namespace pelka {

using namespace stream_connection_detail;

std::shared_ptr<StreamConnection> make_tls_stream_connection(net::io_context& ioc,
                                                             ssl::context& tls) {
    return std::make_shared<WsConnection<true>>(ioc, tls);
}

}  // namespace pelka
