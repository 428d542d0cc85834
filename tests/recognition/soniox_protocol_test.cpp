/*
 * Checks the stateless pieces of the Soniox streaming client through table-driven cases: building
 * the start message, reading a reply frame, classing an error, merging final and partial text, the
 * reconnect back-off, the audio level and splitting the stream URL. Each function is called on its
 * own, with no connection or shared state, and every failing check prints the input it came from.
 */
#include "recognition/soniox_protocol.h"

#include <gtest/gtest.h>

namespace pelka {
namespace {

TEST(SonioxStartMessage, CompactWithHintsOnlyForARealLanguage) {
    // The API key is passed through as given, trailing space included, and the keys come out in
    // alphabetical order with no spaces, so whole strings can be compared.
    const std::string base =
        R"({"api_key":"k ","audio_format":"pcm_s16le","enable_endpoint_detection":true,)";
    const std::string tail = R"("model":"stt-rt-v4","num_channels":1,"sample_rate":48000})";
    // Only "" and the exact lowercase "auto" leave out language_hints; "Auto" differs in case and
    // is sent as a real hint.
    const std::pair<const char*, std::string> cases[] = {
        {"cs", base + R"("language_hints":["cs"],)" + tail},
        {"", base + tail},
        {"auto", base + tail},
        {"Auto", base + R"("language_hints":["Auto"],)" + tail},
    };
    for (auto& [lang, want] : cases)
        EXPECT_EQ(soniox_start_message("k ", lang, 48000), want) << lang;
}

TEST(ParseSonioxResponse, ReadsTokensFlagsAndErrors) {
    // The unknown "x" field is skipped, and the second token, which has no is_final, reads as not
    // final.
    auto r = parse_soniox_response(
        R"({"tokens":[{"text":"Ahoj","is_final":true,"start_ms":1},{"text":" sv"}],"finished":false,"x":[1]})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tokens.size(), 2u);
    EXPECT_TRUE(r->tokens[0].is_final);
    EXPECT_FALSE(r->tokens[1].is_final);
    EXPECT_FALSE(r->error_code);

    // A null error_message reads as absent, not as an empty string.
    r = parse_soniox_response(R"({"error_code":401,"error_message":null})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->error_code, 401);
    EXPECT_FALSE(r->error_message);

    r = parse_soniox_response(R"({"error_code":null,"finished":true})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->error_code);
    EXPECT_TRUE(r->finished);

    // The lone 0xFF byte is not valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD,
    // instead of failing the frame.
    r = parse_soniox_response("{\"tokens\":[{\"text\":\"a\xff\",\"is_final\":true}]}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tokens[0].text, "a\xEF\xBF\xBD");
}

TEST(ParseSonioxResponse, IgnoresFramesThatDoNotRead) {
    // One wrong field rejects the whole frame: a token without text, a wrong type, a duplicated
    // key, a fractional or quoted error code, or tokens given as an object.
    for (const char* bad : {
             "not json",
             "[]",
             R"({"tokens":[{"is_final":true}]})",
             R"({"finished":"yes"})",
             R"({"finished":true,"finished":false})",
             R"({"error_code":4.5})",
             R"({"error_code":"401"})",
             R"({"error_message":3})",
             R"({"tokens":{}})",
         })
        EXPECT_FALSE(parse_soniox_response(bad)) << bad;
}

struct ClassCase {
    int64_t code;
    const char* message;
    const char* cls;
};

TEST(SonioxErrorClass, BillingWordsBeforeTheAuthCode) {
    // Billing words in the message win over code 401 and are matched without regard to case; auth
    // follows from 401 or an auth phrase under any code; everything else is server.
    const ClassCase cases[] = {
        {402, "", "billing"},
        {401, "Your BALANCE is low", "billing"},
        {500, "please add funds", "billing"},
        {401, "", "auth"},
        {500, "Invalid API key", "auth"},
        {400, "Unauthorized request", "auth"},
        {500, "internal", "server"},
        {503, "", "server"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(soniox_error_class(c.code, c.message), c.cls) << c.message;
    // A missing message leaves the text ending in ": ".
    EXPECT_EQ(soniox_error_text(401, std::nullopt), "ASRCODE:auth: Soniox 401: ");
    EXPECT_EQ(soniox_error_text(503, "busy"), "ASRCODE:server: Soniox 503: busy");
}

TEST(MergePartial, AddsOnlyWhatIsNotAlreadyThere) {
    // The partial is appended unless the final text already ends with its trimmed words; in the
    // last case the non-breaking space counts as trailing whitespace, so "Ahoj" is seen as already
    // there.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Ahoj světe ", "světe", "Ahoj světe "},
        {"Ahoj", " světe", "Ahoj světe"},
        {"Ahoj", "   ", "Ahoj"},
        {"", "jen partial", "jen partial"},
        {"Ahoj\u00a0", " Ahoj ", "Ahoj\u00a0"},
    };
    for (auto [f, p, want] : cases) EXPECT_EQ(merge_partial(f, p), want) << f << "|" << p;
}

TEST(BackoffDelay, DoublesUpToTheCap) {
    using std::chrono::milliseconds;
    // The delay is base times 2^(n-1): 200, 400, 800, 1600, then 3200 is cut to the 3000 cap.
    const int want[] = {200, 400, 800, 1600, 3000, 3000, 3000};
    for (uint32_t n = 1; n <= 7; ++n)
        EXPECT_EQ(backoff_delay(n, milliseconds(200), milliseconds(3000)).count(), want[n - 1]);
}

// The first argument is a sum of squares and the second the count: 0.04 over 4 gives an RMS of
// 0.1, which comes out as 0.35; an RMS near 1 is capped at 1.0, and a count of 0 gives 0 instead
// of dividing by zero.
TEST(LevelFrom, ScaledRmsCappedAtOne) {
    EXPECT_EQ(level_from(0, 0), 0.0);
    EXPECT_EQ(level_from(0.99997 * 0.99997 * 10, 10), 1.0);
    EXPECT_NEAR(level_from(0.01 * 4, 4), 0.35, 1e-12);
}

}  // namespace
}  // namespace pelka

namespace pelka {
namespace {

TEST(ParseStreamUrl, SchemesPortsAndPaths) {
    struct Case {
        const char* url;
        bool ok;
        // In rejected cases only ok is checked, so the later fields keep these defaults.
        bool tls = false;
        const char* host = "";
        const char* port = "";
        const char* host_header = "";
        const char* path = "";
    };
    // Without a port, wss gets 443; the Host header keeps an explicit 8123 on ws but drops an
    // explicit 443 on wss, and an empty path becomes "/". Rejected: the https scheme, an empty
    // host, an empty port.
    const Case cases[] = {
        {"wss://stt.example/transcribe-websocket", true, true, "stt.example", "443", "stt.example",
         "/transcribe-websocket"},
        {"ws://127.0.0.1:8123/transcribe-websocket", true, false, "127.0.0.1", "8123",
         "127.0.0.1:8123", "/transcribe-websocket"},
        {"wss://h:443", true, true, "h", "443", "h", "/"},
        {"https://h/x", false},
        {"ws://:80/x", false},
        {"ws://h:/x", false},
    };
    for (const auto& c : cases) {
        auto u = parse_stream_url(c.url);
        ASSERT_EQ(u.has_value(), c.ok) << c.url;
        if (!u) continue;
        EXPECT_EQ(u->tls, c.tls) << c.url;
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->host_header, c.host_header);
        EXPECT_EQ(u->path, c.path);
    }
}

}  // namespace
}  // namespace pelka
