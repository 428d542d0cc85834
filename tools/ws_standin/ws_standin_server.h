// The stand-in's server state, shared by the file that accepts connections and the
// two that serve them (Boost.Beast, plain and TLS, compiled side by side).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "ws_standin.h"

namespace pelka::standin {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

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

// Serves one accepted connection until it ends; the peer joins the server's list.
void serve_plain(WsStandin::Impl* server, int index, tcp::socket s);
void serve_tls(WsStandin::Impl* server, int index, tcp::socket s, ssl::context& tls);

}  // namespace pelka::standin
