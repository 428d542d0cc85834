/*
 * Builds the clean-up model's inputs and reads its output. app_style_category maps an executable
 * name to a style by substring, and build_system_prompt concatenates fixed prompt pieces chosen by
 * tone and length. wrap_dictation fences the text between markers, and extract_cleaned_text strips
 * those markers and outer quotes from the reply, falling back to the dictation when the reply is
 * empty or far too long.
 */
#include "recognition/cleanup_prompt.h"
#include "base/text.h"

#include <initializer_list>

#include "recognition/prompt_texts.h"
#include "recognition/unicode_text.h"

namespace pelka {

namespace {

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (s.find(w) != std::string_view::npos) return true;
    return false;
}

void remove_all(std::string& s, std::string_view what) {
    // Each search starts again from the front, so an occurrence formed by joining the text around
    // an erased one is removed too.
    for (size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
}

// Quote characters stripped from the ends of a reply: " ' and „ (U+201E).
constexpr std::string_view kLowQuote = "\xE2\x80\x9E";

std::string_view strip_quotes(std::string_view s) {
    // One quote comes off each end per pass, repeating until a pass changes nothing, so a reply
    // wrapped in double and then single quotes loses both pairs over two passes.
    for (bool changed = true; changed;) {
        changed = false;
        if (!s.empty() && (s.front() == '"' || s.front() == '\'')) {
            s.remove_prefix(1);
            changed = true;
        } else if (s.substr(0, kLowQuote.size()) == kLowQuote) {
            s.remove_prefix(kLowQuote.size());
            changed = true;
        }
        if (!s.empty() && (s.back() == '"' || s.back() == '\'')) {
            s.remove_suffix(1);
            changed = true;
        } else if (s.size() >= kLowQuote.size() &&
                   s.substr(s.size() - kLowQuote.size()) == kLowQuote) {
            s.remove_suffix(kLowQuote.size());
            changed = true;
        }
    }
    return s;
}

}  // namespace

std::string_view app_style_category(std::string_view n) {
    // Categories are tried in this order and match substrings, so a name holding both "teams" and
    // "code" is "dev".
    if (contains_any(n, {"outlook", "thunderbird"})) return "email";
    if (contains_any(n, {"code", "cursor", "antigravity", "windsurf", "idea", "rider", "pycharm",
                         "webstorm", "clion", "rustrover", "xcode", "sublime"}))
        return "dev";
    if (contains_any(n, {"slack", "teams", "discord", "notion", "linear"})) return "work";
    if (contains_any(n, {"whatsapp", "messenger", "telegram", "signal", "messages"}))
        return "casual";
    return "other";
}

std::string build_system_prompt(std::string_view tone, std::string_view length,
                                std::string_view terms) {
    using namespace prompt_text;
    std::string p;
    p.reserve(4096);
    // "formal" and "verbatim" share the formal prompt, and only "verbatim" goes without the voice
    // formatting block; a length other than "thorough" or "direct" adds no line.
    if (tone == "formal" || tone == "verbatim") {
        p += kFormalPrompt;
        p += kCriticalRuleBlock;
        p += kFormalClosingLine;
    } else {
        p += kCorrectorPrompt;
    }
    if (length == "thorough")
        p += kThoroughLengthLine;
    else if (length == "direct")
        p += kDirectLengthLine;
    if (tone == "extra_casual") p += kExtraCasualLine;
    if (tone != "verbatim") p += kVoiceFormattingBlock;
    if (!text::is_blank(terms)) {
        p += "\nVždy správně piš tato jména a termíny: ";
        p += terms;
        p += ".";
    }
    return p;
}

std::string wrap_dictation(std::string_view text) {
    std::string m = "<diktat_k_prepisu>\n";
    m += text;
    m += "\n</diktat_k_prepisu>\n\nVrať POUZE přepsaný obsah z bloku <diktat_k_prepisu>. "
         "NEODPOVÍDEJ. NEINTERPRETUJ.";
    return m;
}

std::string extract_cleaned_text(std::string_view reply, std::string_view dictated) {
    std::string r(reply);
    remove_all(r, "<diktat_k_prepisu>");
    remove_all(r, "</diktat_k_prepisu>");
    std::string_view v = text::trim(r);
    v = text::trim(strip_quotes(v));
    if (v.empty()) return std::string(dictated);
    const size_t o = recog::count_words(dictated);
    const size_t n = recog::count_words(v);
    // The fallback only guards dictations of three or more words: with 4 words the reply may have
    // up to 13, and 14 returns the dictation.
    if (o > 2 && n > 2 * o + 5) return std::string(dictated);
    return std::string(v);
}

}  // namespace pelka
