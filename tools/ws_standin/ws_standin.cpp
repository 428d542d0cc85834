#include "ws_standin.h"

#include <boost/asio/ssl.hpp>

#include "ws_standin_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace pelka::standin {

using error_code = boost::system::error_code;

std::string check_start_message(const std::string& text) {
    // ordered_json keeps members in their textual order, which the key comparison below relies on.
    nlohmann::ordered_json j;
    try {
        j = nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        return std::string("not JSON: ") + e.what();
    }
    if (!j.is_object()) return "not an object";
    // Requires exactly the compact serialization: spaces after colons, or a float written
    // differently from how it dumps, fail here.
    if (j.dump() != text) return "not compact JSON in the expected form";
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The expected members are in alphabetical order, with language_hints optional in its place.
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
    // A float such as 16000.0 or a negative number fails this check.
    if (!j["sample_rate"].is_number_unsigned()) return "sample_rate is not an unsigned integer";
    return {};
}

void WsStandin::Impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket s) {
        if (ec) return;
        bool refused = false;
        // A refused connection gets no log entry, so indexes count accepted connections only and
        // match positions in `logs`.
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
        // A failure to set no-delay is ignored.
        s.set_option(tcp::no_delay(true), nd);
        if (refused) {
            error_code ignored;
            s.close(ignored);
        } else if (tls) {
            serve_tls(this, index, std::move(s), *tls);
        } else {
            serve_plain(this, index, std::move(s));
        }
        // Accepting is re-armed after every connection; an accept error stops further accepting.
        accept();
    });
}

WsStandin::WsStandin(std::optional<TlsFiles> tls) : impl_(std::make_shared<Impl>()) {
    if (tls) {
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls->cert_pem_file);
        impl_->tls->use_private_key_file(tls->key_pem_file, ssl::context::pem);
    }
    // Port 0 lets the system choose a free port; port() reads it back from the acceptor.
    tcp::endpoint ep{net::ip::make_address("127.0.0.1"), 0};
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->accept();
    impl_->thread = std::thread([i = impl_.get()] { i->ioc.run(); });
}

WsStandin::~WsStandin() {
    // Stopping the loop and joining first means no handler runs while the peers are released.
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
    // Waits up to `timeout`, checking `pred` each time the condition variable wakes; the result is
    // the predicate's last value.
    return impl_->cv.wait_for(lk, timeout, [&] { return pred(impl_->logs); });
}

bool make_self_signed_cert(const std::string& cert_file, const std::string& key_file) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) return false;
    X509* x = X509_new();
    // Version field 2 denotes an X.509 v3 certificate, which the extensions below need.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago, to allow for clock skew, until a day ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equal to subject, together with the signature by the same key, makes it self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    bool ok = true;
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // Once any step fails, `ok` stays false and the following steps, the signature and both
        // file writes, are skipped.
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
