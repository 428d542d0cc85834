// The silence-hallucination filter: recognisers invent subtitle credits and
// video sign-offs when they hear nothing; such a transcript is dropped.
//
// Thread safety: pure.
#pragma once

#include <array>
#include <string_view>

namespace pelka {

// Lower-case texts that a hallucinated transcript begins with, tested in order.
inline constexpr std::array<std::string_view, 17> HALLUCINATION_PREFIXES = {
    "titulky vytvořil",      "titulky vytvoril",     "titulky by",        "titulky:",
    "titulky přeložil",      "titulky preložil",     "titulky a překlad", "titulky a preklad",
    "přepis a korektura",    "prepis a korektura",   "korektura titulků", "korektura titulku",
    "subtitles by",          "subtitles created by", "transcription by",  "titulky.com",
    "www.opensubtitles.org",
};

// A subtitle author's handle as recognisers spell it; dropped wherever it stands.
inline constexpr std::array<std::string_view, 2> HALLUCINATION_HANDLES = {"johnyx", "johny x"};

// Whole transcripts that are dropped.
inline constexpr std::array<std::string_view, 3> HALLUCINATION_PHRASES = {
    "thanks for watching", "thank you for watching", "please subscribe"};

// True when the transcript is to be dropped.
bool is_silence_hallucination(std::string_view transcript);

}  // namespace pelka
