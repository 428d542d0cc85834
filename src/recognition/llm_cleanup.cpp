/*
 * Cleans dictated text with a language model: the foreground application's category picks a tone
 * and length, those and the dictionary terms build the system prompt, and the config picks one of
 * three providers to post it to. Each branch of llm_cleanup reads its answer through the
 * null-tolerant accessors member, first_item and as_string, so a missing or mistyped field simply
 * reads as absent. A failed exchange, a body that is not JSON or an absent field each fall back to
 * the dictated text unchanged. The AppHandle overload only supplies the desktop's foreground
 * source.
 */
#include "recognition/llm_cleanup.h"
#include "base/text.h"

#include "base/json.h"
#include "core/http.h"
#include "platform/desktop.h"
#include "platform/foreground.h"
#include "recognition/cleanup_prompt.h"
#include "recognition/dictionary_terms.h"

namespace pelka {

namespace {

using Type = json::Value::Type;

// Null when v is null or not an object, so lookups chain without checks at each step.
const json::Value* member(const json::Value* v, std::string_view key) {
    return v && v->type == Type::Object ? v->find(key) : nullptr;
}
// The first element of a non-empty array, else null; any later elements are ignored.
const json::Value* first_item(const json::Value* v) {
    return v && v->type == Type::Array && !v->items.empty() ? &v->items.front() : nullptr;
}
// Points into v itself, so the pointer is usable only while the parsed reply it came from lives.
const std::string* as_string(const json::Value* v) {
    return v && v->type == Type::String ? &v->s : nullptr;
}

// One chat turn as both chat providers' message lists take it.
json::Value message(std::string_view role, std::string_view content) {
    json::Value m = json::Value::object();
    m.set("content", json::Value::string(std::string(content)));
    m.set("role", json::Value::string(std::string(role)));
    return m;
}

// Posts a JSON body; answers the parsed reply whatever its status, or nothing
// when the exchange fails or the body is not JSON.
std::optional<json::Value> post_json(HttpRequest req, const json::Value& body) {
    // The method and content type are set here whatever the caller gave; the header is appended to
    // the caller's headers, not replacing them.
    req.method = "POST";
    req.headers.emplace_back("content-type", "application/json");
    req.body = json::write_compact(body);
    HttpClient client;
    client.user_agent = kUserAgent;
    // Only when the request carries an overall timeout does it replace the client's own.
    if (req.timeout) client.timeout = *req.timeout;
    auto resp = client.send(req);
    if (!resp.ok()) return std::nullopt;
    auto v = json::parse(resp->body);
    if (!v.ok()) return std::nullopt;
    return std::move(*v);
}

}  // namespace

// Keeps the part after the last '/', so "/usr/bin/Firefox" gives "firefox"; a path without a slash
// is lower-cased whole.
std::string foreground_exe_name(platform::Foreground* foreground) {
    if (!foreground) return {};
    auto w = foreground->active_window();
    if (!w) return {};
    std::string_view path = w->exe_path;
    auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return text::to_lower(path);
}

// The "verbatim" tone applies to every application and skips the foreground lookup; any category
// other than the four named uses cfg.style.other.
CleanupStyle cleanup_style(const Config& cfg, platform::Foreground* foreground) {
    if (cfg.tone == "verbatim") return {"verbatim", "natural"};
    const std::string name = foreground_exe_name(foreground);
    const std::string_view cat = app_style_category(name);
    const StylePref& p = cat == "email"    ? cfg.style.email
                         : cat == "work"   ? cfg.style.work
                         : cat == "casual" ? cfg.style.casual
                         : cat == "dev"    ? cfg.style.dev
                                           : cfg.style.other;
    return {p.tone, p.length};
}

// Claude is used only when chosen and its key is not blank; otherwise a non-blank Groq key wins,
// and with neither the backend is used, which needs no key here.
CleanupProvider cleanup_provider(const Config& cfg) {
    if (cfg.provider == "claude" && !text::is_blank(cfg.anthropic_key))
        return CleanupProvider::Anthropic;
    if (!text::is_blank(cfg.groq_key)) return CleanupProvider::Groq;
    return CleanupProvider::Backend;
}

std::string llm_cleanup(const Config& cfg, const std::vector<DictEntry>& dictionary,
                        std::string_view text, platform::Foreground* foreground,
                        const RecognitionSettings& s) {
    const CleanupStyle style = cleanup_style(cfg, foreground);
    const std::string system =
        build_system_prompt(style.tone, style.length, dictionary_terms(dictionary));
    const std::string dictated(text);
    const auto& t = s.timings;

    switch (cleanup_provider(cfg)) {
        case CleanupProvider::Anthropic: {
            json::Value body = json::Value::object();
            body.set("max_tokens", json::Value::uinteger(1024));
            json::Value msgs = json::Value::array();
            msgs.items.push_back(message("user", dictated));
            body.set("messages", std::move(msgs));
            body.set("model", json::Value::string("claude-haiku-4-5"));
            body.set("system", json::Value::string(system));
            HttpRequest req;
            req.url = s.endpoints.anthropic_base + "/v1/messages";
            req.headers = {{"x-api-key", cfg.anthropic_key}, {"anthropic-version", "2023-06-01"}};
            // A silent connection must not keep the dictation busy for ever.
            req.connect_timeout = t.chat_connect_timeout;
            req.timeout = t.chat_timeout;
            auto reply = post_json(std::move(req), body);
            // A failed exchange or a non-JSON body answers the text as dictated.
            if (!reply) return dictated;
            // Reads content[0].text; any step missing gives null.
            const std::string* got =
                as_string(member(first_item(member(&*reply, "content")), "text"));
            // An answer that trims to empty is replaced by the dictated text.
            std::string_view r = text::trim(got ? *got : dictated);
            return r.empty() ? dictated : std::string(r);
        }
        case CleanupProvider::Groq: {
            json::Value body = json::Value::object();
            json::Value msgs = json::Value::array();
            msgs.items.push_back(message("system", system));
            // Unlike the Anthropic request, the prompt goes in as a first "system" message and the
            // user turn is passed through wrap_dictation.
            msgs.items.push_back(message("user", wrap_dictation(dictated)));
            body.set("messages", std::move(msgs));
            body.set("model", json::Value::string("llama-3.3-70b-versatile"));
            body.set("temperature", json::Value::number(0.05));
            HttpRequest req;
            req.url = s.endpoints.groq_base + "/openai/v1/chat/completions";
            req.headers = {{"authorization", "Bearer " + cfg.groq_key}};
            req.connect_timeout = t.chat_connect_timeout;
            req.timeout = t.chat_timeout;
            auto reply = post_json(std::move(req), body);
            if (!reply) return dictated;
            // Reads choices[0].message.content.
            const std::string* got = as_string(
                member(member(first_item(member(&*reply, "choices")), "message"), "content"));
            // The trimmed answer goes to extract_cleaned_text with the dictated text as its
            // fallback.
            return extract_cleaned_text(text::trim(got ? *got : dictated), dictated);
        }
        case CleanupProvider::Backend: {
            json::Value body = json::Value::object();
            // The backend gets the raw text and the prompt in one object, with the tone field
            // always "natural".
            body.set("paragraphs", json::Value::boolean(cfg.paragraphs));
            body.set("system", json::Value::string(system));
            body.set("text", json::Value::string(dictated));
            body.set("tone", json::Value::string("natural"));
            HttpRequest req;
            req.url = backend_address(cfg.backend_url, "/api/pelka/cleanup");
            req.headers = {{"x-pelka-quality", "fast"}};
            // The bearer header is added only for a non-blank token, after the device headers.
            add_device_headers(req);
            if (!text::is_blank(cfg.auth_token))
                req.headers.emplace_back("authorization", "Bearer " + cfg.auth_token);
            // Only an overall timeout here; no connect timeout is set for the backend.
            req.timeout = t.backend_cleanup_timeout;
            auto reply = post_json(std::move(req), body);
            if (!reply) return dictated;
            const std::string* got = as_string(member(&*reply, "text"));
            return extract_cleaned_text(text::trim(got ? *got : dictated), dictated);
        }
    }
    // Reached only if cleanup_provider answers a value outside the three cases.
    return dictated;
}

// A missing desktop gives a null foreground, so the style comes from the category of an empty
// executable name.
std::string llm_cleanup(const AppHandle& app, const Config& cfg,
                        const std::vector<DictEntry>& dictionary, std::string_view text) {
    return llm_cleanup(cfg, dictionary, text, app.desktop ? app.desktop->foreground : nullptr);
}

}  // namespace pelka
