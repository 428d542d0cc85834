// The compact and pretty writers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json.h"

namespace pelka::json {
namespace {

// The shortest text that reads back to the same double, with ".0" added to whole numbers. Plain
// notation holds from 1e-5 up to 1e15, and exponent form (no "+" sign, no padding) starts at 1e16
// and at 1e-6. Non-finite values become null.
TEST(FormatFloat, ShortestTextThatReadsBack) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {2.0 / 3.0, "0.6666666666666666"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.2345678901234567e19, "1.2345678901234567e19"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    // The read-back check uses ==, so -0.0 and 0.0 compare equal here; only the text comparison
    // checks the sign of zero.
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(format_float(v), text);
        if (std::isfinite(v)) {
            auto back = parse(format_float(v));
            ASSERT_TRUE(back.ok()) << text;
            EXPECT_EQ(back->as_double(), v) << text;
        }
    }
}

TEST(WriteString, EscapesOnlyQuoteBackslashAndControls) {
    const std::pair<std::string, const char*> cases[] = {
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
        {"\x7f/<>&'", "\"\x7f/<>&'\""},
        {"\xC5\xBEluv\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80",
         "\"\xC5\xBEluv\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80\""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(write_compact(Value::string(in)), out);
        auto back = parse(out);
        ASSERT_TRUE(back.ok()) << out;
        EXPECT_EQ(back->s, in);
    }
}

// object(true) marks a record object, which keeps insertion order, so the expected layouts below
// follow the order of these `set` calls.
Value sample() {
    Value v = Value::object(true);
    v.set("s", Value::string("x"));
    v.set("n", Value::uinteger(7));
    v.set("i", Value::integer(-3));
    v.set("f", Value::number(1.0));
    v.set("b", Value::boolean(false));
    v.set("z", Value::null());
    v.set("ea", Value::array());
    v.set("eo", Value::object());
    Value arr = Value::array();
    arr.items.push_back(Value::uinteger(1));
    Value inner = Value::object(true);
    inner.set("k", Value::string("v"));
    arr.items.push_back(inner);
    v.set("a", arr);
    return v;
}

// Two-space indent per level, ": " after keys, and no trailing newline. Empty containers stay on
// one line.
TEST(Write, PrettyLayout) {
    EXPECT_EQ(write_pretty(sample()),
              "{\n"
              "  \"s\": \"x\",\n"
              "  \"n\": 7,\n"
              "  \"i\": -3,\n"
              "  \"f\": 1.0,\n"
              "  \"b\": false,\n"
              "  \"z\": null,\n"
              "  \"ea\": [],\n"
              "  \"eo\": {},\n"
              "  \"a\": [\n"
              "    1,\n"
              "    {\n"
              "      \"k\": \"v\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(Write, CompactLayout) {
    EXPECT_EQ(
        write_compact(sample()),
        R"({"s":"x","n":7,"i":-3,"f":1.0,"b":false,"z":null,"ea":[],"eo":{},"a":[1,{"k":"v"}]})");
    EXPECT_EQ(write_compact(Value::array()), "[]");
    EXPECT_EQ(write_pretty(Value::array()), "[]");
    EXPECT_EQ(write_pretty(Value::object()), "{}");
}

// Free objects are sorted by raw bytes, so "B" (0x42) precedes "a" and the multi-byte é comes
// last. The repeated "b" keeps its last value, 3.
TEST(Write, FreeObjectsInByteOrderLastRepeatWins) {
    auto v = parse(R"({"b":1,"a":{"y":1,"x":2},"B":2,"b":3,"\u00e9":0})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(write_compact(*v), "{\"B\":2,\"a\":{\"x\":2,\"y\":1},\"b\":3,\"\xC3\xA9\":0}");
    // Declared order is kept only for record objects.
    Value rec = Value::object(true);
    rec.set("b", Value::uinteger(1));
    rec.set("a", Value::uinteger(2));
    EXPECT_EQ(write_compact(rec), R"({"b":1,"a":2})");
}

TEST(Write, NonFiniteFloatsAreNull) {
    // Value::number already turns NaN into null.
    EXPECT_TRUE(Value::number(std::nan("")).is_null());
    // Building the Float directly skips that check, which shows the writer also emits null for
    // infinity.
    Value raw;
    raw.type = Value::Type::Float;
    raw.f = std::numeric_limits<double>::infinity();
    EXPECT_EQ(write_compact(raw), "null");
}

// Both writers must produce text that parses back to an equal Value.
TEST(Write, ReadsBackEqual) {
    const char* texts[] = {
        R"({"a":[1,-2,3.5,"x",true,null,{}],"b":{"c":[]}})",
        R"([[[]],{"k":"\u0001\"\\"}])",
    };
    for (const char* t : texts) {
        auto v = parse(t);
        ASSERT_TRUE(v.ok()) << t;
        for (const auto& out : {write_compact(*v), write_pretty(*v)}) {
            auto back = parse(out);
            ASSERT_TRUE(back.ok()) << out;
            EXPECT_EQ(*back, *v) << out;
        }
    }
}

}  // namespace
}  // namespace pelka::json
