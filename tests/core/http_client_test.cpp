// The HTTP client against the stand-in server on 127.0.0.1.
// (g++ 12 warns about members left out of designated initializers; they take their defaults.)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/http.h"
#include "http_standin.h"

using namespace std::chrono_literals;
using pelka::ErrorKind;
using pelka::HttpRequest;
using pelka::standin::HttpStandin;
using pelka::standin::Reply;

namespace {

pelka::HttpClient client() {
    auto c = pelka::http_client();
    EXPECT_TRUE(c.ok());
    return c.value();
}

// A port on 127.0.0.1 where nobody listens.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

TEST(HttpClientStandin, TheTimeOutBoundsTheWholeExchange) {
    HttpStandin server;
    server.always("GET", "/slow", Reply{.body = "{}", .delay = 600ms});
    HttpRequest req{.url = server.base_url() + "/slow"};

    auto c = client();
    c.timeout = 100ms;  // stands in for the 20 s of the program
    auto late = c.send(req);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().kind, ErrorKind::Timeout) << late.error().text;

    req.timeout = 5000ms;  // a request's own time-out replaces the client's
    auto in_time = c.send(req);
    ASSERT_TRUE(in_time.ok()) << in_time.error().text;
    EXPECT_EQ(in_time->status, 200);
    EXPECT_EQ(in_time->body, "{}");
}

TEST(HttpClientStandin, SendsTheUserAgentAndTheDeviceHeaders) {
    HttpStandin server;
    server.always("POST", "/api/pelka/transcribe", Reply{.body = R"({"text":"ok"})"});
    ::setenv("COMPUTERNAME", "DESKTOP-7", 1);
    pelka::set_device_id("00112233445566778899aabbccddeeff");
    HttpRequest req{
        .method = "POST",
        .url = pelka::backend_address(server.base_url() + "/", "/api/pelka/transcribe")};
    pelka::add_device_headers(req);
    auto res = client().send(req);
    ASSERT_TRUE(res.ok()) << res.error().text;
    auto seen = server.requests_to("/api/pelka/transcribe");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pelka/0.1");
    EXPECT_EQ(seen[0].header("x-pelka-device-id"), "00112233445566778899aabbccddeeff");
    // The stand-in decodes percent-encoded header values; the encoding itself is
    // checked on the request in the unit tests.
    EXPECT_EQ(seen[0].header("x-pelka-device-name"), "Linux PC \u2014 DESKTOP-7");
    EXPECT_EQ(seen[0].header("x-pelka-device-platform"), "linux");
}

TEST(HttpClientStandin, RefusesAHeaderValueThatCouldEndTheLine) {
    HttpStandin server;
    server.always("GET", "/x", Reply{});
    for (std::string bad : {std::string("a\r\nx-evil: 1"), std::string("a\nb"), std::string("a\rb"),
                            std::string("a\0b", 3)}) {
        HttpRequest req{.url = server.base_url() + "/x", .headers = {{"authorization", bad}}};
        auto res = client().send(req);
        ASSERT_FALSE(res.ok());
        EXPECT_EQ(res.error().kind, ErrorKind::Send);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClientStandin, AnErrorStatusIsAResponse) {
    HttpStandin server;
    server.always("GET", "/e",
                  Reply{.status = 503, .body = "busy", .headers = {{"Retry-After", "2"}}});
    auto res = client().send(HttpRequest{.url = server.base_url() + "/e"});
    ASSERT_TRUE(res.ok()) << res.error().text;
    EXPECT_EQ(res->status, 503);
    EXPECT_FALSE(res->success());
    EXPECT_EQ(res->body, "busy");
    ASSERT_NE(res->header("retry-after"), nullptr);
    EXPECT_EQ(*res->header("retry-after"), "2");
}

TEST(HttpClientStandin, NoListenerIsAConnectFailure) {
    auto res = client().send(
        HttpRequest{.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/"});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().kind, ErrorKind::Connect) << res.error().text;
}

TEST(HttpClientStandin, SendsBodiesAndMultipartForms) {
    HttpStandin server;
    server.always("POST", "/json", Reply{});
    server.always("POST", "/form", Reply{});
    auto c = client();
    ASSERT_TRUE(c.send(HttpRequest{.method = "POST",
                                   .url = server.base_url() + "/json",
                                   .headers = {{"content-type", "application/json"}},
                                   .body = R"({"a":1})"})
                    .ok());
    std::string wav("RIFF\0\0\0\0WAVE", 12);
    ASSERT_TRUE(c.send(HttpRequest{.method = "POST",
                                   .url = server.base_url() + "/form",
                                   .multipart = {{"model", "whisper-large-v3", "", ""},
                                                 {"file", wav, "audio.wav", "audio/wav"}}})
                    .ok());
    auto json = server.requests_to("/json");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0].body, R"({"a":1})");
    EXPECT_EQ(json[0].header("content-type"), "application/json");
    auto form = server.requests_to("/form");
    ASSERT_EQ(form.size(), 1u);
    ASSERT_EQ(form[0].parts.size(), 2u);
    auto part = [&](const std::string& name) {
        for (const auto& p : form[0].parts)
            if (p.name == name) return p;
        return pelka::standin::FilePart{};
    };
    EXPECT_EQ(part("model").content, "whisper-large-v3");
    EXPECT_EQ(part("model").filename, "");
    EXPECT_EQ(part("file").filename, "audio.wav");
    EXPECT_EQ(part("file").content_type, "audio/wav");
    EXPECT_EQ(part("file").content, wav);
}

TEST(HttpClientStandin, DownloadsIntoASink) {
    HttpStandin server;
    std::string big(100'000, 'z');
    server.always("GET", "/model", Reply{.body = big, .content_type = "application/octet-stream"});
    server.always("GET", "/chunked", Reply{.body = big, .chunked = true});
    for (const char* path : {"/model", "/chunked"}) {
        std::string got;
        uint64_t announced = 12345;
        auto res = client().download(HttpRequest{.url = server.base_url() + path},
                                     [&](std::string_view piece, uint64_t total) {
                                         got.append(piece);
                                         announced = total;
                                         return true;
                                     });
        ASSERT_TRUE(res.ok()) << res.error().text;
        EXPECT_TRUE(res->body.empty());
        EXPECT_EQ(got, big);
        EXPECT_EQ(announced, std::string(path) == "/model" ? big.size() : 0u);
    }
    // A sink that answers false stops the transfer.
    auto stopped = client().download(HttpRequest{.url = server.base_url() + "/model"},
                                     [](std::string_view, uint64_t) { return false; });
    EXPECT_FALSE(stopped.ok());
}

TEST(HttpClientStandin, CredentialsNeverTravelInTheClearToAnotherComputer) {
    HttpStandin server;
    server.always("GET", "/api/pelka/stats", Reply{.body = "{}"});
    // 0.0.0.0 reaches the stand-in on this computer, yet it is no loopback
    // address: it stands for any other computer without leaving this one.
    const std::string elsewhere =
        "http://0.0.0.0:" + std::to_string(server.port()) + "/api/pelka/stats";
    pelka::set_device_id("00112233445566778899aabbccddeeff");
    struct Case {
        const char* name;
        pelka::Headers headers;
    };
    const Case cases[] = {
        {"token", {{"authorization", "Bearer secret-token"}}},
        {"engine key", {{"x-api-key", "sk-ant-secret"}}},
        {"device header", {{"X-Pelka-Device-Id", "00112233445566778899aabbccddeeff"}}},
    };
    for (const auto& c : cases) {
        auto res = client().send(HttpRequest{.url = elsewhere, .headers = c.headers});
        ASSERT_FALSE(res.ok()) << c.name;
        EXPECT_EQ(res.error().kind, ErrorKind::Other) << c.name;
        EXPECT_NE(res.error().text.find("without HTTPS"), std::string::npos) << res.error().text;
    }
    HttpRequest with_device{.url = elsewhere};
    pelka::add_device_headers(with_device);
    EXPECT_FALSE(client().send(with_device).ok());
    EXPECT_TRUE(server.requests().empty()) << "a credential was sent";

    // The same address takes a request without credentials, and loopback takes both.
    EXPECT_TRUE(client().send(HttpRequest{.url = elsewhere}).ok());
    EXPECT_TRUE(client()
                    .send(HttpRequest{.url = server.base_url() + "/api/pelka/stats",
                                      .headers = {{"authorization", "Bearer t"}}})
                    .ok());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClientStandin, AnswersPastTheirCapFail) {
    HttpStandin server;
    const std::string body(5000, 'x');
    server.always("GET", "/sized", Reply{.body = body});
    server.always("GET", "/chunked", Reply{.body = body, .chunked = true});
    struct Case {
        const char* path;
        uint64_t cap;
        bool ok;
    };
    const Case cases[] = {
        {"/sized", 4999, false},
        {"/sized", 5000, true},
        {"/chunked", 4999, false},
        {"/chunked", 5000, true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.path) + " cap " + std::to_string(c.cap);
        HttpRequest req{.url = server.base_url() + c.path, .max_body = c.cap};
        auto sent = client().send(req);
        size_t sunk = 0;
        auto streamed = client().download(req, [&](std::string_view piece, uint64_t) {
            sunk += piece.size();
            return true;
        });
        ASSERT_EQ(sent.ok(), c.ok) << what;
        ASSERT_EQ(streamed.ok(), c.ok) << what;
        if (c.ok) {
            EXPECT_EQ(sent->body, body);
            EXPECT_EQ(sunk, body.size());
        } else {
            EXPECT_NE(sent.error().text.find("larger than " + std::to_string(c.cap) + " bytes"),
                      std::string::npos)
                << sent.error().text;
            EXPECT_LE(sunk, c.cap) << what;
        }
    }
    // Without a cap of its own, an answer kept in memory stops at a few MiB.
    server.always("GET", "/huge", Reply{.body = std::string(pelka::kMaxAnswerBytes + 1, 'h')});
    auto huge = client().send(HttpRequest{.url = server.base_url() + "/huge"});
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind, ErrorKind::Other);
}

TEST(HttpClientStandin, RedirectRules) {
    HttpStandin server;
    HttpStandin other;  // another port: another origin
    const std::string closed_https = "https://127.0.0.1:" + std::to_string(closed_port()) + "/file";
    server.always("POST", "/same", Reply{.status = 307, .headers = {{"Location", "/landed"}}});
    server.always("POST", "/see-other", Reply{.status = 303, .headers = {{"Location", "/landed"}}});
    server.always("POST", "/landed", Reply{.body = "posted"});
    server.always("GET", "/landed", Reply{.body = "got"});
    server.always("POST", "/away",
                  Reply{.status = 307, .headers = {{"Location", other.base_url() + "/landed"}}});
    server.always("GET", "/away",
                  Reply{.status = 302, .headers = {{"Location", other.base_url() + "/landed"}}});
    server.always("GET", "/to-https",
                  Reply{.status = 302, .headers = {{"Location", closed_https}}});
    server.always("GET", "/loop", Reply{.status = 302, .headers = {{"Location", "/loop"}}});
    other.always("POST", "/landed", Reply{.body = "leaked"});
    other.always("GET", "/landed", Reply{.body = "leaked"});

    const HttpRequest post{.method = "POST",
                           .headers = {{"x-api-key", "k"}, {"content-type", "text/plain"}},
                           .body = "transcript"};
    auto post_to = [&](const std::string& path) {
        HttpRequest r = post;
        r.url = server.base_url() + path;
        return client().send(r);
    };
    auto download = [&](const std::string& path) {
        std::string got;
        auto r = client().download(HttpRequest{.url = server.base_url() + path},
                                   [&](std::string_view piece, uint64_t) {
                                       got.append(piece);
                                       return true;
                                   });
        return std::make_pair(std::move(r), got);
    };

    // Within the origin: 307 repeats the request with its body and headers, 303 asks with GET.
    auto same = post_to("/same");
    ASSERT_TRUE(same.ok()) << same.error().text;
    EXPECT_EQ(same->body, "posted");
    auto landed = server.requests_to("/landed");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_EQ(landed[0].body, "transcript");
    EXPECT_EQ(landed[0].header("x-api-key"), "k");
    auto see_other = post_to("/see-other");
    ASSERT_TRUE(see_other.ok());
    EXPECT_EQ(see_other->body, "got");

    // To another origin: a call with keys and a body is not carried there, nor is a download
    // that would leave HTTPS.
    auto away = post_to("/away");
    ASSERT_FALSE(away.ok());
    EXPECT_NE(away.error().text.find("refused"), std::string::npos) << away.error().text;
    auto [plain, plain_body] = download("/away");
    ASSERT_FALSE(plain.ok());
    EXPECT_TRUE(plain_body.empty());
    EXPECT_TRUE(other.requests().empty());

    // A download follows a redirect to an https address (no server there: the
    // connection fails, which shows the redirect was taken).
    auto [https, https_body] = download("/to-https");
    ASSERT_FALSE(https.ok());
    EXPECT_EQ(https.error().kind, ErrorKind::Connect) << https.error().text;
    EXPECT_TRUE(https_body.empty());  // the redirect's own body never reaches the sink

    auto loop = client().send(HttpRequest{.url = server.base_url() + "/loop"});
    ASSERT_FALSE(loop.ok());
    EXPECT_NE(loop.error().text.find("too many redirects"), std::string::npos);
    EXPECT_EQ(server.requests_to("/loop").size(), static_cast<size_t>(pelka::kMaxRedirects) + 1);
}
