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
