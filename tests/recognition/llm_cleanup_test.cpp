// The language-model clean-up against the HTTP stand-in as Anthropic, Groq and the backend.
#include "recognition/llm_cleanup.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "core/http.h"
#include "http_standin.h"
#include "platform/desktop.h"
#include "platform/fake/fake_foreground.h"
#include "recognition/cleanup_prompt.h"
#include "recognition/dictionary_terms.h"
#include "recognition/prompt_texts.h"
#include "recognition_support.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;
using platform::FakeForeground;
using standin::HttpStandin;
using standin::Reply;

// Parses a captured request body. When the body is not JSON, the current test fails with the body
// printed and an empty value is returned.
json::Value parsed(const std::string& body) {
    auto v = json::parse(body);
    EXPECT_TRUE(v.ok()) << body;
    return v.ok() ? *v : json::Value();
}

class CleanupTest : public ::testing::Test {
  protected:
    HttpStandin server;
    FakeForeground fg;
    RecognitionSettings s = default_recognition_settings();
    Config cfg = default_config();

    void SetUp() override {
        s.endpoints.groq_base = server.base_url();
        s.endpoints.anthropic_base = server.base_url();
        cfg.backend_url = server.base_url() + "/";
        cfg.auth_token = "tok";
        // The window's program path picks the style category. This one is mail, so tests that
        // leave it in place get the email style.
        fg.set_active(platform::WindowInfo{1, "Inbox", 42, "/usr/lib/thunderbird/Thunderbird"});
    }
    // Runs the clean-up with the fixture's settings and fake foreground; the dictionary is empty
    // unless one is given.
    std::string clean(std::string_view text, const std::vector<DictEntry>& dict = {}) {
        return llm_cleanup(cfg, dict, text, &fg, s);
    }
};

// When the foreground program is recognised, tone and length come from that category's style. When
// it is unrecognised, absent or an empty path, the informal tone gives casual with natural length.
TEST_F(CleanupTest, StyleFollowsTheForegroundCategory) {
    struct Case {
        const char* tone;
        std::optional<std::string> exe;
        const char* want_tone;
        const char* want_length;
    };
    cfg.style.email = {"formal", "thorough"};
    cfg.style.dev = {"casual", "direct"};
    const Case cases[] = {
        {"verbatim", "/usr/bin/thunderbird", "verbatim", "natural"},
        {"informal", "/usr/bin/thunderbird", "formal", "thorough"},
        {"informal", "/opt/VSCode/Code", "casual", "direct"},
        {"informal", "/usr/bin/notepad", "casual", "natural"},
        {"informal", std::nullopt, "casual", "natural"},
        {"informal", "", "casual", "natural"},
    };
    for (const auto& c : cases) {
        cfg.tone = c.tone;
        // The read count is taken before the window is set, so the verbatim case can show that
        // verbatim skips the foreground lookup entirely: the count stays the same.
        const int reads = fg.reads();
        if (c.exe)
            fg.set_active(platform::WindowInfo{1, "w", 1, *c.exe});
        else
            fg.set_active(std::nullopt);
        auto st = cleanup_style(cfg, &fg);
        EXPECT_EQ(st.tone, c.want_tone) << c.tone << " " << c.exe.value_or("(none)");
        EXPECT_EQ(st.length, c.want_length);
        if (std::string_view(c.tone) == "verbatim") {
            EXPECT_EQ(fg.reads(), reads);
        }
    }
}

TEST_F(CleanupTest, ProviderChoice) {
    struct Case {
        const char* provider;
        const char* anthropic;
        const char* groq;
        CleanupProvider want;
    };
    // The order shown is as follows. Anthropic is used only for the exact name "claude" with a
    // non-blank key. Otherwise Groq is used when its key is set, and otherwise the backend. So
    // "Claude" falls to Groq, a whitespace-only Anthropic key falls to Groq, and "groq" with only
    // an Anthropic key reaches the backend.
    const Case cases[] = {
        {"claude", "ak", "gk", CleanupProvider::Anthropic},
        {"claude", "  ", "gk", CleanupProvider::Groq},
        {"claude", "", "", CleanupProvider::Backend},
        {"groq", "ak", "", CleanupProvider::Backend},
        {"Claude", "ak", "gk", CleanupProvider::Groq},
    };
    for (const auto& c : cases) {
        cfg.provider = c.provider;
        cfg.anthropic_key = c.anthropic;
        cfg.groq_key = c.groq;
        EXPECT_EQ(cleanup_provider(cfg), c.want)
            << c.provider << "/" << c.anthropic << "/" << c.groq;
    }
}

TEST_F(CleanupTest, AnthropicRequestAndReply) {
    cfg.provider = "claude";
    cfg.anthropic_key = "ak";
    server.always("POST", "/v1/messages",
                  Reply{200, R"({"content":[{"type":"text","text":" \"Ahoj.\" "}]})"});
    const std::vector<DictEntry> dict{{"a", "Praha"}};
    // The reply text loses its outer spaces, but its quotes stay.
    EXPECT_EQ(clean("ahoj", dict), "\"Ahoj.\"");  // no quote stripping on this path
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("x-api-key"), "ak");
    EXPECT_EQ(reqs[0].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");
    EXPECT_EQ(reqs[0].header("user-agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Pelka/0.1");
    json::Value b = parsed(reqs[0].body);
    EXPECT_EQ(b.find("model")->s, "claude-haiku-4-5");
    EXPECT_EQ(b.find("max_tokens")->as_double(), 1024);
    // The formal tone comes from the Thunderbird window set in SetUp, and the dictionary's single
    // term Praha is passed into the prompt.
    EXPECT_EQ(b.find("system")->s, build_system_prompt("formal", "natural", "Praha"));
    const json::Value& m = b.find("messages")->items.at(0);
    EXPECT_EQ(m.find("role")->s, "user");
    EXPECT_EQ(m.find("content")->s, "ahoj");
}

TEST_F(CleanupTest, AnthropicUsesALongReplyAsItIs) {
    cfg.provider = "claude";
    cfg.anthropic_key = "ak";
    std::string many;
    for (int i = 0; i < 500; ++i) many += "slovo ";
    json::Value reply = json::Value::object();
    json::Value item = json::Value::object();
    item.set("text", json::Value::string(many));
    reply.set("content", json::Value::array({item}));
    server.always("POST", "/v1/messages", Reply{200, json::write_compact(reply)});
    // Expected is the 500 words without the last space: 3000 characters trimmed to 2999. The reply
    // is kept even though the dictation has only three words.
    EXPECT_EQ(clean("jedna dva tři"), many.substr(0, many.size() - 1));
}

TEST_F(CleanupTest, GroqRequestAndReplies) {
    cfg.groq_key = "gk";
    fg.set_active(platform::WindowInfo{1, "chat", 1, "/usr/bin/telegram-desktop"});
    struct Case {
        std::string reply_body;
        const char* dictated;
        const char* want;
    };
    // Each case traces one rule for Groq replies. A leading „ is stripped but the closing “ stays.
    // Straight quotes around the whole reply go. A 12-word reply to three dictated words is
    // rejected for the dictation, while 11 words pass. Tags wrapping only '' leave nothing, so the
    // dictation is used. An empty choices list answers the dictation trimmed and unquoted. A body
    // that is not JSON answers it untouched, spaces included.
    const Case cases[] = {
        {R"({"choices":[{"message":{"content":"„Ahoj, jak se máš?“"}}]})", "ahoj jak se mas",
         "Ahoj, jak se máš?“"},
        {R"({"choices":[{"message":{"content":"\"ok\""}}]})", "ok", "ok"},
        {R"({"choices":[{"message":{"content":"a b c d e f g h i j k l"}}]})", "jedna dva tři",
         "jedna dva tři"},
        {R"({"choices":[{"message":{"content":"a b c d e f g h i j k"}}]})", "jedna dva tři",
         "a b c d e f g h i j k"},
        {R"({"choices":[{"message":{"content":"<diktat_k_prepisu> '' </diktat_k_prepisu>"}}]})",
         "x", "x"},
        {R"({"choices":[]})", " \"dictated\" ", "dictated"},
        {"not json", " as is ", " as is "},
    };
    for (const auto& c : cases) {
        // Scripts and requests are cleared for every case, so after the loop only the last case's
        // request is left to check.
        server.clear_scripts();
        server.clear_requests();
        server.always("POST", "/openai/v1/chat/completions", Reply{200, c.reply_body});
        EXPECT_EQ(clean(c.dictated), c.want) << c.reply_body;
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer gk");
    json::Value b = parsed(reqs[0].body);
    EXPECT_EQ(b.find("model")->s, "llama-3.3-70b-versatile");
    EXPECT_EQ(b.find("temperature")->as_double(), 0.05);
    const auto& msgs = b.find("messages")->items;
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].find("role")->s, "system");
    // The Telegram window gives the extra_casual tone; with no dictionary the terms argument is
    // empty.
    EXPECT_EQ(msgs[0].find("content")->s, build_system_prompt("extra_casual", "natural", ""));
    EXPECT_EQ(msgs[1].find("role")->s, "user");
    // The user message is the dictation passed through wrap_dictation, with its spaces kept.
    EXPECT_EQ(msgs[1].find("content")->s, wrap_dictation(" as is "));
}

// Queued replies are answered in order, one per request. The 500 and 502 statuses are read like
// any other reply body.
TEST_F(CleanupTest, BackendRequestAndStatusIsNotExamined) {
    set_device_id("0123456789abcdef0123456789abcdef");
    cfg.paragraphs = true;
    cfg.tone = "verbatim";
    server.queue("POST", "/api/pelka/cleanup", Reply{500, R"({"text":" 'Hotovo.' "})"});
    server.queue("POST", "/api/pelka/cleanup", Reply{502, R"({"error":"x"})"});
    // The first reply's text " 'Hotovo.' " is trimmed and its single quotes stripped. The second
    // reply has no text, so the dictation itself comes back trimmed and unquoted.
    EXPECT_EQ(clean("hotovo"), "Hotovo.");
    EXPECT_EQ(clean(" \"hotovo\" "), "hotovo");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path, "/api/pelka/cleanup");
    EXPECT_EQ(reqs[0].header("x-pelka-quality"), "fast");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(reqs[0].header("x-pelka-device-id"), "0123456789abcdef0123456789abcdef");
    json::Value b = parsed(reqs[0].body);
    EXPECT_EQ(b.find("text")->s, "hotovo");
    // The body's tone field carries natural, while the verbatim tone reaches the server only
    // inside the system prompt.
    EXPECT_EQ(b.find("tone")->s, "natural");
    EXPECT_TRUE(b.find("paragraphs")->b);
    EXPECT_EQ(b.find("system")->s, build_system_prompt("verbatim", "natural", ""));
}

// This overload finds the foreground through app.desktop and the settings through the process-wide
// set_recognition_settings.
TEST_F(CleanupTest, ForegroundOfTheApplicationsDesktop) {
    cfg.groq_key = "gk";
    server.always("POST", "/openai/v1/chat/completions",
                  Reply{200, R"({"choices":[{"message":{"content":"Hotovo."}}]})"});
    platform::Desktop desktop;
    desktop.foreground = &fg;
    testing::TestApp t;
    t.app.desktop = &desktop;
    set_recognition_settings(s);
    EXPECT_EQ(llm_cleanup(t.app, cfg, {}, "hotovo"), "Hotovo.");
    set_recognition_settings(default_recognition_settings());
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    json::Value b = parsed(reqs[0].body);
    // Thunderbird is mail: the default email style is formal.
    EXPECT_EQ(b.find("messages")->items.at(0).find("content")->s,
              build_system_prompt("formal", "natural", ""));
}

TEST_F(CleanupTest, FailuresAnswerTheDictatedText) {
    // Nothing listens on the backend address: the connection fails.
    cfg.backend_url = "http://127.0.0.1:1";
    // No provider key is set, so the backend is asked. The failed connection answers the dictation
    // unchanged, outer spaces included.
    EXPECT_EQ(clean(" raw text "), " raw text ");
}

TEST_F(CleanupTest, SilentChatProviderIsCutOffByItsTimeout) {
    cfg.groq_key = "gk";
    s.timings.chat_timeout = 100ms;
    // The reply would be used if it came; the time-out answers the dictated text first.
    server.always(
        "POST", "/openai/v1/chat/completions",
        Reply{
            200, R"({"choices":[{"message":{"content":"late"}}]})", "application/json", {}, 800ms});
    // The reply is delayed by 800 ms against a 100 ms chat timeout, so the dictation comes back
    // before the reply would arrive.
    EXPECT_EQ(clean("ahoj jak se máš"), "ahoj jak se máš");
}

}  // namespace
}  // namespace pelka
