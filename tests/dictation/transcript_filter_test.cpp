#include "dictation/transcript_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace pelka {
namespace {

TEST(TranscriptFilter, DropsSilenceHallucinations) {
    struct Case {
        std::string transcript;
        bool dropped;
    };
    const Case cases[] = {
        {"Titulky vytvořil Někdo", true},
        {"…titulky by XY.", true},
        {"  TITULKY VYTVOŘIL JohnyX  ", true},
        {"„Titulky: Jan“", true},
        {"Korektura titulků – Petr", true},
        {"Subtitles byte the dust", true},  // a plain prefix test, nothing after it is checked
        {"— www.opensubtitles.org —", true},
        {"Děkuji, johny x", true},  // the handle anywhere
        {"Thank you for watching!", true},
        {"Thanks for watching...", true},
        {"PLEASE SUBSCRIBE", true},
        {"Thank you for watching this", false},  // phrases must match whole
        {"please subscribe to my channel", false},
        {"Tak jsem sledoval titulky vytvořil", false},  // prefixes only at the start
        {"Dobrý den, jak se máte?", false},
        {"...", false},  // empty core: passes untouched
        {" . . ", false},
        {"", false},
        {"titulky\xFF by", false},
        {"\xFF\xFE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_silence_hallucination(c.transcript), c.dropped) << c.transcript;
}

}  // namespace
}  // namespace pelka
