// The pages capture a hotkey only from the keys listed in the shipped hotkey.js; each
// one must be a name the hotkey parser understands, or a captured combination would
// be armed without that key (Ctrl+NumLock armed as a bare Ctrl).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/json.h"
#include "context/assets.h"
#include "dictation/hotkey.h"

namespace pelka {
namespace {

std::string page_name(const std::string& code) {
    static const std::regex letter("^Key([A-Z])$"), digit("^Digit([0-9])$");
    std::smatch m;
    if (std::regex_match(code, m, letter) || std::regex_match(code, m, digit)) return m[1];
    return code;
}

TEST(HotkeyPageCodes, EveryCapturableKeyIsKnownToTheParser) {
    auto file = embedded_assets().read("/hotkey.js");
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value().has_value());
    const std::string& js = *file.value();
    const std::string open = "/* hotkey-codes */", close = "/* end */";
    auto from = js.find(open);
    ASSERT_NE(from, std::string::npos);
    from += open.size();
    auto to = js.find(close, from);
    ASSERT_NE(to, std::string::npos);

    auto list = json::parse(js.substr(from, to - from));
    ASSERT_TRUE(list.ok()) << list.error().text;
    ASSERT_EQ(list.value().type, json::Value::Type::Array);
    ASSERT_FALSE(list.value().items.empty());
    for (const auto& item : list.value().items) {
        auto code = json::read_text(item);
        ASSERT_TRUE(code.ok());
        const std::string name = page_name(code.value());
        EXPECT_TRUE(parse_key_name(name).has_value()) << code.value() << " -> " << name;
        EXPECT_EQ(parse_hotkey("Ctrl+" + name).size(), 2u) << name;
    }
    // The modifiers the pages write.
    for (const char* mod : {"Ctrl", "Alt", "Shift", "Super"}) {
        EXPECT_TRUE(parse_key_name(mod).has_value()) << mod;
    }
}

}  // namespace
}  // namespace pelka
