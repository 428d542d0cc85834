/*
 * Pins the text pieces the clean-up system prompt is built from, and the helpers around them.
 * build_system_prompt joins fixed pieces chosen by tone, length and a terms list.
 * app_style_category sorts an app name into a style group. wrap_dictation fences the dictated text
 * in tags. extract_cleaned_text takes the cleaned text back out of the model's reply, falling back
 * to the dictated text when the reply is empty or too long.
 */
#include "recognition/cleanup_prompt.h"

#include <gtest/gtest.h>

#include "recognition/prompt_texts.h"

namespace pelka {
namespace {

using namespace prompt_text;

// The byte sizes pin every piece, so any edit to a piece's text fails here until the sizes are
// updated. The critical block must start with two newlines, because it is appended straight after
// the formal prompt.
TEST(PromptTexts, PieceSizesInBytes) {
    EXPECT_EQ(kCorrectorPrompt.size(), 1751u);
    EXPECT_EQ(kFormalPrompt.size(), 262u);
    EXPECT_EQ(kCriticalRuleBlock.size(), 876u);
    EXPECT_EQ(kFormalClosingLine.size(), 38u);
    EXPECT_EQ(kThoroughLengthLine.size(), 111u);
    EXPECT_EQ(kDirectLengthLine.size(), 113u);
    EXPECT_EQ(kExtraCasualLine.size(), 104u);
    EXPECT_EQ(kVoiceFormattingBlock.size(), 960u);
    EXPECT_EQ(kCriticalRuleBlock.substr(0, 2), "\n\n");
    EXPECT_EQ(kFormalClosingLine, "\nVrať POUZE upravený text, nic víc.");
}

// Joins pieces into one string to build the expected prompts.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts) s += p;
    return s;
}

struct PromptCase {
    const char* tone;
    const char* length;
    const char* terms;
    std::string expected;
};

TEST(BuildSystemPrompt, PiecesByToneLengthAndTerms) {
    const std::string formal_base = cat({kFormalPrompt, kCriticalRuleBlock, kFormalClosingLine});
    // verbatim and formal share the formal base, but only formal adds the voice block. natural
    // adds no length line. "Formal" and "Direct" match nothing, since matching is case-sensitive,
    // and fall back to the corrector prompt with no length line. Blank terms add no line. With
    // extra_casual and direct, the length line comes before the extra casual line.
    const PromptCase cases[] = {
        {"verbatim", "natural", "", formal_base},
        {"verbatim", "thorough", "", cat({formal_base, kThoroughLengthLine})},
        {"formal", "natural", "", cat({formal_base, kVoiceFormattingBlock})},
        {"extra_casual", "natural", "",
         cat({kCorrectorPrompt, kExtraCasualLine, kVoiceFormattingBlock})},
        {"casual", "thorough", "",
         cat({kCorrectorPrompt, kThoroughLengthLine, kVoiceFormattingBlock})},
        {"casual", "direct", "Brno, Praha",
         cat({kCorrectorPrompt, kDirectLengthLine, kVoiceFormattingBlock,
              "\nVždy správně piš tato jména a termíny: Brno, Praha."})},
        {"Formal", "Direct", "  ", cat({kCorrectorPrompt, kVoiceFormattingBlock})},
        {"extra_casual", "direct", "X",
         cat({kCorrectorPrompt, kDirectLengthLine, kExtraCasualLine, kVoiceFormattingBlock,
              "\nVždy správně piš tato jména a termíny: X."})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(build_system_prompt(c.tone, c.length, c.terms), c.expected)
            << c.tone << "/" << c.length;
}

TEST(AppStyleCategory, FirstHitDecides) {
    // Matching is case-sensitive, so Code.exe gives other, and finds a word anywhere in the name,
    // so teams-code gives dev. An empty name gives other.
    const std::pair<const char*, const char*> cases[] = {
        {"outlook.exe", "email"},
        {"thunderbird", "email"},
        {"code.exe", "dev"},
        {"Code.exe", "other"},
        {"notepad.exe", "other"},
        {"teams-code", "dev"},
        {"slack", "work"},
        {"linear", "work"},
        {"telegram-desktop", "casual"},
        {"signal-desktop", "casual"},
        {"idea.sh", "dev"},
        {"", "other"},
        {"org.gnome.messages", "casual"},
    };
    for (auto [name, cat] : cases) EXPECT_EQ(app_style_category(name), cat) << name;
}

TEST(WrapDictation, FencesTheText) {
    // The dictation sits alone between the opening and closing tags, each on its own line,
    // followed by a fixed instruction line.
    EXPECT_EQ(wrap_dictation("ahoj"),
              "<diktat_k_prepisu>\nahoj\n</diktat_k_prepisu>\n\nVrať POUZE přepsaný obsah z bloku "
              "<diktat_k_prepisu>. NEODPOVÍDEJ. NEINTERPRETUJ.");
}

struct ExtractCase {
    const char* reply;
    const char* dictated;
    const char* expected;
};

TEST(ExtractCleanedText, MarkersQuotesAndLengthGuard) {
    // Only the leading quote of the first reply is removed; its closing mark is kept. A reply that
    // is only quotes, or empty tags, falls back to the dictated text. Against three dictated
    // words, 12 reply words fall back and 11 are kept. Against two dictated words, 16 reply words
    // are kept.
    const ExtractCase cases[] = {
        {"\xE2\x80\x9E"
         "Ahoj, jak se máš?\xE2\x80\x9C",
         "ahoj jak se mas", "Ahoj, jak se máš?\xE2\x80\x9C"},
        {"\"ok\"", "ok", "ok"},
        {"<diktat_k_prepisu>\n  'Dobrý den.' \n</diktat_k_prepisu>", "dobry den", "Dobrý den."},
        {"\"'\xE2\x80\x9E\"", "puvodni text", "puvodni text"},
        {" \" ' \" ", "x", "'"},  // a quote behind a blank is not at the end
        {"<diktat_k_prepisu></diktat_k_prepisu>", "x y", "x y"},
        {"a b c d e f g h i j k l", "one two three", "one two three"},  // 12 > 11
        {"a b c d e f g h i j k", "one two three", "a b c d e f g h i j k"},
        {"a b c d e f g h i j k l m n o p", "one two", "a b c d e f g h i j k l m n o p"},
        {"  \" spaced \"  ", "x", "spaced"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract_cleaned_text(c.reply, c.dictated), c.expected) << c.reply;
}

}  // namespace
}  // namespace pelka
