/*
 * Sends a WAV take either to Groq's transcription endpoint as multipart form data or to the
 * backend as a raw body, each time through a fresh HttpClient with the upload time-out. A status
 * outside 200-299 becomes a Status error whose text is "{service} HTTP {status}: {message}", with
 * the message taken from the JSON body when it parses. upload_failure_class later reads the
 * service word and the status back out of that text, so the two must stay in step.
 */
#include "recognition/batch_upload.h"
#include "base/text.h"

#include "core/http.h"
#include "recognition/http_status_text.h"

namespace pelka {

namespace {

const json::Value* string_member(const json::Value& v, std::string_view key) {
    if (v.type != json::Value::Type::Object) return nullptr;
    // Answers the member only when it is a string, so callers can read ->s without another type
    // check.
    const json::Value* m = v.find(key);
    return m && m->type == json::Value::Type::String ? m : nullptr;
}

// The status is looked at before the body is decoded: an error page that is not
// JSON still reports its status rather than a decode failure.
Error status_error(std::string_view service, const HttpResponse& r,
                   const json::Value* (*message)(const json::Value&)) {
    std::string msg;
    // A body that does not parse, or parses without the service's message, leaves the message
    // empty instead of failing.
    if (auto v = json::parse(r.body); v.ok())
        if (const json::Value* m = message(*v)) msg = m->s;
    std::string text(service);
    text += " HTTP " + status_text(r.status) + ": " + msg;
    return Error(ErrorKind::Status, text);
}

const json::Value* groq_message(const json::Value& v) {
    if (v.type != json::Value::Type::Object) return nullptr;
    const json::Value* e = v.find("error");
    return e ? string_member(*e, "message") : nullptr;
}

const json::Value* backend_message(const json::Value& v) {
    return string_member(v, "message");
}

Result<json::Value> decode_reply(const HttpResponse& r) {
    auto v = json::parse(r.body);
    // The parse error is kept as the cause, and the Decode kind is what makes is_transient_error
    // retry and upload_failure_class answer "server".
    if (!v.ok()) return Error(ErrorKind::Decode, "error decoding response body", v.take_error());
    return std::move(*v);
}

HttpClient upload_client(const RecognitionSettings& s) {
    HttpClient c;
    c.user_agent = kUserAgent;
    c.timeout = s.timings.upload_timeout;
    return c;
}

// The status number of a status_error text ("{service} HTTP {status} ..."), 0 when none.
long status_of(const std::string& text) {
    const size_t at = text.find(" HTTP ");
    if (at == std::string::npos) return 0;
    long status = 0;
    // Starts after the six characters of " HTTP " and reads at most three; "Groq HTTP 401: bad
    // key" gives 401, and any non-digit among them gives 0.
    for (size_t i = at + 6; i < text.size() && i < at + 9; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        status = status * 10 + (text[i] - '0');
    }
    return status;
}

}  // namespace

std::string_view upload_failure_class(const Error& e) {
    // The first member of the chain with a recognised kind decides; other kinds pass on to the
    // cause, and a chain with none of them answers "net".
    for (const Error* m = &e; m; m = m->cause.get()) {
        switch (m->kind) {
            case ErrorKind::Timeout:
            case ErrorKind::Connect:
            case ErrorKind::Send:
            case ErrorKind::Body:
                return "net";
            case ErrorKind::Decode:
                return "server";
            case ErrorKind::Status: {
                const long status = status_of(m->text);
                if (status == 401 || status == 403)
                    return m->text.rfind("backend ", 0) == 0 ? "login" : "auth";
                return "server";
            }
            default:
                break;
        }
    }
    return "net";
}

Result<std::string> groq_transcribe(std::string_view wav, const std::string& key,
                                    const std::string& language, const std::string& prompt,
                                    const RecognitionSettings& s) {
    HttpRequest req;
    req.method = "POST";
    req.url = s.endpoints.groq_base + "/openai/v1/audio/transcriptions";
    req.timeout = s.timings.upload_timeout;
    req.headers.emplace_back("authorization", "Bearer " + key);
    req.multipart.push_back({"file", std::string(wav), "audio.wav", "audio/wav"});
    req.multipart.push_back({"model", "whisper-large-v3", "", ""});
    req.multipart.push_back({"response_format", "json", "", ""});
    req.multipart.push_back({"temperature", "0", "", ""});
    // An empty language or "auto" sends no language field.
    if (!language.empty() && language != "auto")
        req.multipart.push_back({"language", language, "", ""});
    if (!text::is_blank(prompt)) req.multipart.push_back({"prompt", prompt, "", ""});

    auto resp = upload_client(s).send(req);
    if (!resp.ok()) return resp.take_error();
    if (!resp->success()) return status_error("Groq", *resp, groq_message);
    auto v = decode_reply(*resp);
    if (!v.ok()) return v.take_error();
    const json::Value* text = string_member(*v, "text");
    // A reply without a string text answers an empty string rather than an error.
    return std::string(text ? text::trim(text->s) : std::string_view());
}

Result<json::Value> backend_transcribe(std::string_view wav, const std::string& backend_url,
                                       const std::string& language, const std::string& prompt,
                                       const std::string& token, uint32_t seconds,
                                       const RecognitionSettings& s) {
    HttpRequest req;
    req.method = "POST";
    // The language is encoded like the prompt: a stored value must not be able to
    // add parameters of its own to the address.
    req.url = backend_address(backend_url, "/api/pelka/transcribe") +
              "?language=" + percent_encode(language);
    if (!text::is_blank(prompt)) req.url += "&prompt=" + percent_encode(prompt);
    // A length of 0 seconds leaves the parameter out.
    if (seconds != 0) req.url += "&seconds=" + std::to_string(seconds);
    req.timeout = s.timings.upload_timeout;
    req.headers.emplace_back("content-type", "application/octet-stream");
    add_device_headers(req);
    if (!text::is_blank(token)) req.headers.emplace_back("authorization", "Bearer " + token);
    req.body = std::string(wav);

    auto resp = upload_client(s).send(req);
    if (!resp.ok()) return resp.take_error();
    // Unlike the Groq path, the whole decoded reply is returned, so the caller can see members
    // such as login_required.
    if (!resp->success()) return status_error("backend", *resp, backend_message);
    return decode_reply(*resp);
}

}  // namespace pelka
