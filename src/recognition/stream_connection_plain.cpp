// The plain WebSocket connection (the test hook's ws:// address).
#include <boost/beast/http/error.hpp>

#include "recognition/stream_connection_ws.h"

namespace pelka {

using namespace stream_connection_detail;

std::shared_ptr<StreamConnection> make_plain_stream_connection(net::io_context& ioc) {
    return std::make_shared<WsConnection<false>>(ioc);
}

bool is_stream_closed(const error_code& ec) {
    return ec == websocket::error::closed || ec == net::error::eof ||
           ec == beast::http::error::end_of_stream || ec == ssl::error::stream_truncated;
}

}  // namespace pelka
