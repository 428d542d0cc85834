/*
 * Checks how failure texts map to the short codes shown to the user, and which errors count as
 * worth retrying. asr_error_code reads a class word from an Error's own text only.
 * is_transient_error combines a text rule on that text with a kind rule that also reaches into
 * causes. error_report flattens the cause chain into one string.
 */
#include "recognition/asr_error.h"

#include <gtest/gtest.h>

namespace pelka {
namespace {

struct CodeCase {
    const char* text;
    const char* code;
};

// A code is read only after the exact upper-case ASRCODE: prefix. The word is trimmed, so " server
// " gives server, and it is matched case-sensitively. An unknown word such as mic, an empty word,
// a missing colon or no prefix all give "net".
TEST(AsrErrorCode, ReadsTheClassWordOfTheOwnText) {
    const CodeCase cases[] = {
        {"ASRCODE:saved: Groq HTTP 503 Service Unavailable: overloaded", "saved"},
        {"ASRCODE:auth: Soniox 401: invalid key", "auth"},
        {"ASRCODE: server : x", "server"},
        {"ASRCODE:billing", "billing"},
        {"ASRCODE:offline: Offline rezim neni stazeny.", "offline"},
        {"ASRCODE:Auth: x", "net"},
        {"asrcode:auth: x", "net"},
        {"ASRCODE:", "net"},
        {"ASRCODE::x", "net"},
        {"ASRCODE:mic: x", "net"},
        {"ASRCODE", "net"},
        {"", "net"},
        {"plain failure", "net"},
    };
    for (const auto& c : cases) EXPECT_EQ(asr_error_code(Error(c.text)), c.code) << c.text;
}

TEST(AsrErrorCode, IgnoresTheCauses) {
    // Only the outermost text is read, so ASRCODE:auth in a cause still gives "net".
    Error e(ErrorKind::Other, "write failed", Error("ASRCODE:auth: x"));
    EXPECT_EQ(asr_error_code(e), "net");
}

struct TransientCase {
    ErrorKind kind;
    const char* text;
    bool transient;
};

// For kind Other, the text decides. 500, 429 (also inside "4290") and "rate" in any case (even
// inside "separate") are transient. 401, an empty text and the lower-case "http 503" are not.
// Timeout, Connect, Send, Body and Decode kinds are transient whatever the text; Status, Io and
// Parse are not.
TEST(IsTransientError, TextAndKindRules) {
    const TransientCase cases[] = {
        {ErrorKind::Other, "backend HTTP 500 Internal Server Error: ", true},
        {ErrorKind::Other, "Groq HTTP 429 Too Many Requests: slow down", true},
        {ErrorKind::Other, "backend HTTP 401 Unauthorized: ", false},
        {ErrorKind::Other, "backend HTTP 400 Bad Request: Rate limited", true},
        {ErrorKind::Other, "separate things", true},
        {ErrorKind::Other, "RATE", true},
        {ErrorKind::Other, "code 4290", true},
        {ErrorKind::Other, "http 503", false},
        {ErrorKind::Other, "", false},
        {ErrorKind::Timeout, "whatever", true},
        {ErrorKind::Connect, "Connection refused", true},
        {ErrorKind::Send, "x", true},
        {ErrorKind::Body, "x", true},
        {ErrorKind::Decode, "x", true},
        {ErrorKind::Status, "x", false},
        {ErrorKind::Io, "x", false},
        {ErrorKind::Parse, "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_transient_error(Error(c.kind, c.text)), c.transient) << c.text;
}

TEST(IsTransientError, LooksDownTheChainForTransportFailures) {
    Error deep(ErrorKind::Other, "outer",
               Error(ErrorKind::Io, "mid", Error(ErrorKind::Timeout, "t")));
    // The Timeout two causes down makes the whole error transient, even though the outer kind is
    // Other and the middle kind is Io.
    EXPECT_TRUE(is_transient_error(deep));
    // The text rule reads the own text only.
    Error textual(ErrorKind::Other, "outer", Error("HTTP 503"));
    EXPECT_FALSE(is_transient_error(textual));
}

TEST(ErrorReport, ListsCausesIndented) {
    EXPECT_EQ(error_report(Error("alone")), "alone");
    Error e(ErrorKind::Other, "top", Error(ErrorKind::Connect, "mid", Error("root")));
    // After a blank line and "Caused by:", each cause follows in chain order, indented by four
    // spaces.
    EXPECT_EQ(error_report(e), "top\n\nCaused by:\n    mid\n    root");
}

}  // namespace
}  // namespace pelka
