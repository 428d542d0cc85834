/*
 * Reads and writes the class word that an error carries in its text after "ASRCODE:", decides from
 * the cause chain and the text whether a failure is worth another attempt, and formats an error
 * with its causes for the log; asr_error writes the form that asr_error_code reads.
 */
#include "recognition/asr_error.h"
#include "base/text.h"

namespace pelka {

namespace {
constexpr std::string_view kPrefix = "ASRCODE:";
}

std::string_view asr_error_code(const Error& e) {
    std::string_view text = e.text;
    if (text.size() < kPrefix.size() || text.substr(0, kPrefix.size()) != kPrefix) return "net";
    std::string_view rest = text.substr(kPrefix.size());
    // Only the part up to the next colon counts: "ASRCODE:auth: bad key" gives "auth", and an
    // unknown word falls back to "net".
    rest = text::trim(rest.substr(0, rest.find(':')));
    for (std::string_view cls : {"auth", "server", "billing", "saved", "offline"})
        if (rest == cls) return cls;
    return "net";
}

bool is_transient_error(const Error& e) {
    for (const Error* m = &e; m; m = m->cause.get()) {
        switch (m->kind) {
            case ErrorKind::Timeout:
            case ErrorKind::Connect:
            case ErrorKind::Send:
            case ErrorKind::Body:
            case ErrorKind::Decode:
                return true;
            default:
                break;
        }
    }
    // The text tests look at the outermost error only, unlike the walk over the kinds of the whole
    // chain above.
    const std::string& t = e.text;
    if (t.find("HTTP 5") != std::string::npos || t.find("HTTP 429") != std::string::npos ||
        t.find("429") != std::string::npos)
        return true;
    return text::to_lower(t).find("rate") != std::string::npos;
}

std::string error_report(const Error& e) {
    std::string out = e.text;
    if (e.cause) {
        out += "\n\nCaused by:";
        for (const Error* c = e.cause.get(); c; c = c->cause.get()) out += "\n    " + c->text;
    }
    return out;
}

Error asr_error(std::string_view cls, std::string_view text) {
    std::string t(kPrefix);
    t += cls;
    t += ": ";
    t += text;
    return Error(t);
}

}  // namespace pelka
