// Strict reading of JSON text into the raw tree.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/json.h"

namespace pelka::json {
namespace {

// Builds an array nested the given number of levels, e.g. nested(3) is "[[[]]]".
std::string nested(int levels) {
    return std::string(static_cast<size_t>(levels), '[') +
           std::string(static_cast<size_t>(levels), ']');
}

struct SyntaxCase {
    const char* name;
    std::string text;
    bool ok;
    const char* message_prefix = "";  // checked when not ok and not empty
};

class SyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

// A rejected case with a prefix must start its message with it and carry ErrorKind::Parse. A case
// with an empty prefix checks only the rejection.
TEST_P(SyntaxTest, AcceptsOrRejects) {
    const auto& c = GetParam();
    auto r = parse(c.text);
    EXPECT_EQ(r.ok(), c.ok) << (r.ok() ? "accepted" : r.error().text);
    if (!r.ok() && *c.message_prefix) {
        EXPECT_TRUE(r.error().text.starts_with(c.message_prefix)) << r.error().text;
        EXPECT_EQ(r.error().kind, ErrorKind::Parse);
    }
}

// Only space, tab, CR and LF count as whitespace, so a byte order mark, form feed, vertical tab or
// no-break space is rejected. Any byte after the value, NUL included, is trailing. Depth counts
// objects and arrays together: 127 passes and 128 fails. In the object case, {, then {"c": and
// then 126 arrays give 128. UTF-8 must be well-formed and appear only inside strings, escaped
// surrogates must pair, and numbers beyond a double are out of range. Each instance is named from
// its name field.
INSTANTIATE_TEST_SUITE_P(
    Parse, SyntaxTest,
    ::testing::Values(
        SyntaxCase{"object", "{}", true},
        SyntaxCase{"json_whitespace_around", " \t\r\n{\"a\" :\t1 }\r\n\t ", true},
        SyntaxCase{"byte_order_mark", "\xEF\xBB\xBF{}", false, "expected value"},
        SyntaxCase{"form_feed", "\f{}", false}, SyntaxCase{"vertical_tab_after", "{}\v", false},
        SyntaxCase{"no_break_space", "\xC2\xA0{}", false},
        SyntaxCase{"empty", "", false, "EOF while parsing"},
        SyntaxCase{"only_whitespace", "  \n", false, "EOF while parsing"},
        SyntaxCase{"text_after_value", "{} x", false, "trailing characters"},
        SyntaxCase{"second_value", "{}{}", false, "trailing characters"},
        SyntaxCase{"nul_after_value", std::string("{}\0", 3), false, "trailing characters"},
        SyntaxCase{"nul_then_text", std::string("{}\0xyz", 6), false, "trailing characters"},
        SyntaxCase{"nul_inside_string", std::string("[\"a\0\"]", 6), false},
        SyntaxCase{"nul_alone", std::string("\0", 1), false},
        SyntaxCase{"depth_127", nested(127), true},
        SyntaxCase{"depth_128", nested(128), false, "recursion limit exceeded"},
        SyntaxCase{"depth_128_in_object",
                   "{\"a\":" + nested(126) + ",\"b\":{\"c\":" + nested(126) + "}}", false,
                   "recursion limit exceeded"},
        SyntaxCase{"utf8_valid", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true},
        SyntaxCase{"utf8_bad_continuation", "\"\xC3\x28\"", false},
        SyntaxCase{"utf8_overlong", "\"\xC0\xAF\"", false},
        SyntaxCase{"utf8_encoded_surrogate", "\"\xED\xA0\x80\"", false},
        SyntaxCase{"utf8_beyond_unicode", "\"\xF5\x80\x80\x80\"", false},
        SyntaxCase{"utf8_truncated", "\"\xE2\x82\"", false},
        SyntaxCase{"utf8_outside_string", "[1]\xC3\xA9", false},
        SyntaxCase{"lone_surrogate_escape", "\"\\ud800\"", false},
        SyntaxCase{"surrogate_pair_escape", "\"\\ud83d\\ude00\"", true},
        SyntaxCase{"raw_control_in_string", "\"a\x01\"", false, "control character"},
        SyntaxCase{"trailing_comma", "[1,]", false}, SyntaxCase{"comment", "/*x*/1", false},
        SyntaxCase{"nan_literal", "NaN", false}, SyntaxCase{"leading_zero", "01", false},
        SyntaxCase{"number_out_of_range", "1e400", false, "number out of range"},
        SyntaxCase{"single_quotes", "{'a':1}", false}, SyntaxCase{"unquoted_key", "{a:1}", false},
        SyntaxCase{"unclosed", "{\"a\":1", false, "EOF while parsing"}),
    [](const auto& info) { return std::string(info.param.name); });

// Members stay in source order, repeated keys included. find answers the first match, so the
// earlier "b" (1) shadows the later one (3).
TEST(Parse, ObjectsKeepOrderAndRepeatedKeys) {
    auto r = parse(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->members.size(), 3u);
    EXPECT_EQ(r->members[0].first, "b");
    EXPECT_EQ(r->members[1].first, "a");
    EXPECT_EQ(r->members[2].first, "b");
    EXPECT_EQ(r->members[2].second.u, 3u);
    EXPECT_EQ(r->find("b")->u, 1u);  // find answers the first
}

// Arrays and objects nest to any mix. An empty object still has type Object, not null.
TEST(Parse, NestedValuesLandInTheirContainers) {
    auto r = parse(R"({"a":[1,{"b":[true,null]},"x"],"c":{}})");
    ASSERT_TRUE(r.ok());
    const Value& a = r->members[0].second;
    ASSERT_EQ(a.items.size(), 3u);
    EXPECT_EQ(a.items[1].members[0].first, "b");
    EXPECT_EQ(a.items[1].members[0].second.items[0].b, true);
    EXPECT_TRUE(a.items[1].members[0].second.items[1].is_null());
    EXPECT_EQ(a.items[2].s, "x");
    EXPECT_EQ(r->members[1].second.type, Value::Type::Object);
}

TEST(Parse, StringsDecodeEscapesAndKeepNul) {
    auto r = parse(R"("a\u0000b\n\"\\\/\ud83d\ude00")");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->s, std::string("a\0b\n\"\\/\xF0\x9F\x98\x80", 11));
}

struct NumberCase {
    const char* text;
    Value::Type type;
    double value;
};

// A number with no fraction or exponent is UInt when it is non-negative and fits in 64 bits, and
// Int when it is negative and fits in int64. Past those limits (2^64, below -2^63) it becomes
// Float. A '.' or an exponent always gives Float, e.g. "1e2" becomes Float 100.
TEST(Parse, NumberKinds) {
    const NumberCase cases[] = {
        {"5", Value::Type::UInt, 5},
        {"0", Value::Type::UInt, 0},
        {"-5", Value::Type::Int, -5},
        {"1.0", Value::Type::Float, 1.0},
        {"1e2", Value::Type::Float, 100},
        {"1.5", Value::Type::Float, 1.5},
        {"18446744073709551615", Value::Type::UInt, 18446744073709551615.0},
        {"18446744073709551616", Value::Type::Float, 18446744073709551616.0},
        {"-9223372036854775808", Value::Type::Int, -9223372036854775808.0},
        {"-9223372036854775809", Value::Type::Float, -9223372036854775809.0},
    };
    for (const auto& c : cases) {
        auto r = parse(c.text);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(r->type, c.type) << c.text;
        EXPECT_EQ(r->as_double(), c.value) << c.text;
    }
    // UINT64_MAX is checked through u because as_double cannot tell it apart from 2^64.
    auto max = parse("18446744073709551615");
    EXPECT_EQ(max->u, UINT64_MAX);
    // A negative zero is a float that keeps its sign.
    auto nz = parse("-0");
    ASSERT_TRUE(nz.ok());
    EXPECT_EQ(nz->type, Value::Type::Float);
    EXPECT_TRUE(std::signbit(nz->f));
}

// Lines are counted from 1, and the stray x sits on the third line of the text.
TEST(Parse, ErrorsCarryAPosition) {
    auto r = parse("{\n  \"a\": 1,\n  x\n}");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("at line 3"), std::string::npos) << r.error().text;
}

}  // namespace
}  // namespace pelka::json
