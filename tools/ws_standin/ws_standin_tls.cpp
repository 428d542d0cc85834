// Serving a wss:// connection.
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "ws_standin_peer.h"

namespace pelka::standin {

// Instantiates the shared peer template with its boolean set to true, handing over the socket and
// the TLS context.
void serve_tls(WsStandin::Impl* server, int index, tcp::socket s, ssl::context& tls) {
    peer_detail::serve<true>(server, index, std::move(s), tls);
}

}  // namespace pelka::standin
