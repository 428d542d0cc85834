// A scriptable stand-in for the streaming recognition service: a WebSocket
// server on 127.0.0.1 (plain, or TLS with a certificate the test supplies) that
// checks each connection's start message, records every frame and ping with its
// arrival time, and answers as the test scripts it (text or binary replies,
// close frames, dropped connections, delays, refused handshakes).
//
// Thread safety: every member may be called from any thread; scripts run on the
// server's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelka::standin {

using WsClock = std::chrono::steady_clock;

struct WsFrame {
    enum class Kind { Text, Binary, Ping };
    Kind kind = Kind::Text;
    std::string data;
    WsClock::time_point at;
};

struct WsConnectionLog {
    std::vector<WsFrame> frames;  // in arrival order, the start message first
    bool start_ok = false;        // the first frame was a well-formed start message
    std::string start_problem;    // why not, when it was not
    bool ended = false;
};

// The server side of one connection, for scripts and tests.
class WsPeer {
  public:
    virtual ~WsPeer() = default;
    virtual int index() const = 0;
    virtual void send_text(std::string text, std::chrono::milliseconds delay = {}) = 0;
    virtual void send_binary(std::string data, std::chrono::milliseconds delay = {}) = 0;
    virtual void close(unsigned short code = 1000, std::chrono::milliseconds delay = {}) = 0;
    // Ends the TCP connection without a close frame.
    virtual void drop(std::chrono::milliseconds delay = {}) = 0;
};

struct TlsFiles {
    std::string cert_pem_file;
    std::string key_pem_file;
};

class WsStandin {
  public:
    explicit WsStandin(std::optional<TlsFiles> tls = std::nullopt);
    ~WsStandin();
    WsStandin(const WsStandin&) = delete;
    WsStandin& operator=(const WsStandin&) = delete;

    int port() const;
    // "ws://127.0.0.1:PORT/transcribe-websocket" (wss:// with TLS).
    std::string url(const std::string& path = "/transcribe-websocket") const;

    // Called for every frame and ping a connection receives (the start message included).
    using Script = std::function<void(WsPeer&, const WsFrame&)>;
    void on_frame(Script s);
    // Called once a connection's handshake is done.
    void on_connect(std::function<void(WsPeer&)> s);
    // The next `n` connections are closed right after the TCP accept.
    void refuse_next(int n);

    std::vector<WsConnectionLog> connections() const;
    std::shared_ptr<WsPeer> peer(int index) const;
    // Waits until `pred` holds for the recorded connections; false on time-out.
    bool wait_until(const std::function<bool(const std::vector<WsConnectionLog>&)>& pred,
                    std::chrono::milliseconds timeout) const;

    struct Impl;  // the server's state, shared with its connections

  private:
    std::shared_ptr<Impl> impl_;
};

// Writes a self-signed certificate for "localhost" and 127.0.0.1 and its key.
bool make_self_signed_cert(const std::string& cert_pem_file, const std::string& key_pem_file);

// What is wrong with a start message; empty when it is well-formed.
std::string check_start_message(const std::string& text);

}  // namespace pelka::standin
