/*
 * Detects transcripts that recognisers invent on silence. Framing punctuation and white space are
 * stripped from both ends, and the rest is lower-cased and tested against prefixes, handles found
 * anywhere, and whole phrases.
 */
#include "dictation/transcript_filter.h"

#include <string>

#include "base/text.h"

namespace pelka {

namespace {

// Punctuation that frames a hallucinated line ("…Titulky by XY.", "„Thanks for watching!“").
bool is_frame_char(char32_t c) {
    switch (c) {
        case U'!':
        case U'"':
        case U'\'':
        case U'-':
        case U'.':
        case U':':
        case U'?':
        case U'\u2013':
        case U'\u2014':
        case U'\u201C':
        case U'\u201D':
        case U'\u201E':
        case U'\u2026':
            return true;
        default:
            return text::is_white_space(c);
    }
}

}  // namespace

bool is_silence_hallucination(std::string_view transcript) {
    const std::string_view core = text::trim_by(transcript, is_frame_char);
    // A transcript made only of frame characters, or empty, is not dropped.
    if (core.empty()) return false;
    const std::string lower = text::to_lower(core);
    for (std::string_view prefix : HALLUCINATION_PREFIXES)
        if (std::string_view(lower).starts_with(prefix)) return true;
    for (std::string_view handle : HALLUCINATION_HANDLES)
        if (lower.find(handle) != std::string::npos) return true;
    // Only an exact match counts: "„Thanks for watching!“" strips to "thanks for watching" and is
    // dropped, while "thanks for watching it" is kept.
    for (std::string_view phrase : HALLUCINATION_PHRASES)
        if (lower == phrase) return true;
    return false;
}

}  // namespace pelka
