// Serving a plain ws:// connection.
#include "ws_standin_peer.h"

namespace pelka::standin {

void serve_plain(WsStandin::Impl* server, int index, tcp::socket s) {
    peer_detail::serve<false>(server, index, std::move(s));
}

}  // namespace pelka::standin
