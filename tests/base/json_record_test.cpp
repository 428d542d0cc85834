// The generic record rules, on a small record that has one field of every kind.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace pelka::json {
namespace {

// Nested record type; its member initialisers are not what the reader produces, because an absent
// "inner" takes the whole default from the lambda in rec_record and a present one takes the
// per-field defaults of inner_record.
struct Inner {
    std::string a = "A";
    std::string b = "B";
};

// Holds one field of each kind the record helpers offer: required text, flag, float with a
// default, required u64, text with a default, free Value and a nested record.
struct Rec {
    std::string name;
    bool flag = false;
    double f = 0;
    uint64_t n = 0;
    std::string opt;
    Value any;
    Inner inner;
};

// Function-local static, so the description is built once and then shared. record_field receives a
// pointer to this function rather than the record itself. The "a-default" and "b-default" values
// fill keys that a present "inner" object leaves out.
const Record<Inner>& inner_record() {
    static const Record<Inner> r{"Inner",
                                 {text_field<Inner>("a", &Inner::a, "a-default"),
                                  text_field<Inner>("b", &Inner::b, "b-default")}};
    return r;
}

// Required: name, flag (checked flag first), n; everything else has a default.
const Record<Rec>& rec_record() {
    // The field list order drives three things: the write order in record_value, the position each
    // element of array input maps to, and the "with 7 elements" count in length errors. The last
    // list gives the order in which missing keys are reported, so {"n":1} fails on `flag` before
    // `name`. value_field has no default argument, and an absent "any" reads as null.
    static const Record<Rec> r{"Rec",
                               {
                                   text_field<Rec>("name", &Rec::name, std::nullopt),
                                   flag_field<Rec>("flag", &Rec::flag, std::nullopt),
                                   float_field<Rec>("f", &Rec::f, 2.5),
                                   u64_field<Rec>("n", &Rec::n, std::nullopt),
                                   text_field<Rec>("opt", &Rec::opt, "dflt"),
                                   value_field<Rec>("any", &Rec::any),
                                   record_field<Rec, Inner>("inner", &Rec::inner, &inner_record,
                                                            [] {
                                                                // Used only when the "inner" key is absent
                                                                // altogether.
                                                                return Inner{"whole-a", "whole-b"};
                                                            }),
                               },
                               {"flag", "name", "n"}};
    return r;
}

// A parse failure is passed on unchanged, so an error text here may come from the parser rather
// than the record reader.
Result<Rec> read(std::string_view text) {
    auto v = parse(text);
    if (!v) return v.take_error();
    return read_record(*v, rec_record());
}

// `name` also becomes the gtest instance name through the lambda at the end of the suite, so each
// name must be unique and usable as a test name.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* message;  // "" = the read succeeds
};

class RecordRules : public ::testing::TestWithParam<ErrorCase> {};

// The streamed error text is evaluated only when the expectation fails, that is, only when `r`
// holds an error. In the failure branch, ASSERT_FALSE stops the test before a success value could
// be compared.
TEST_P(RecordRules, Message) {
    const auto& c = GetParam();
    auto r = read(c.text);
    // True when the first character is the terminator, which marks the expected-success cases.
    if (!*c.message) {
        EXPECT_TRUE(r.ok()) << r.error().text;
    } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text, c.message);
    }
}

// Points the cases pin down. Unknown keys are skipped, including repeated ones and case variants,
// without any duplicate error. A duplicate is reported before any missing field. A u64 accepts
// only integer tokens from 0 to 2^64-1: 1.0, 1e2 and -0 count as floating point, 2^64 overflows
// into one, and -1 is an invalid value rather than an invalid type. Array input must reach the
// last required field in declared order: four elements reach `n`, three do not, and eight exceed
// the seven fields.
INSTANTIATE_TEST_SUITE_P(
    Record, RecordRules,
    ::testing::Values(
        ErrorCase{"minimal", R"({"name":"x","flag":true,"n":1})", ""},
        ErrorCase{"unknown_keys_skipped",
                  R"({"zz":[1,{"q":null}],"name":"x","zz":5,"flag":true,"n":1,"Name":3})", ""},
        ErrorCase{"duplicate_known", R"({"name":"x","flag":true,"n":1,"name":"x"})",
                  "duplicate field `name`"},
        ErrorCase{"duplicate_before_missing", R"({"opt":"a","opt":"a"})", "duplicate field `opt`"},
        ErrorCase{"duplicate_nested", R"({"name":"x","flag":true,"n":1,"inner":{"a":"1","a":"1"}})",
                  "duplicate field `a`"},
        ErrorCase{"missing_in_required_order", R"({"n":1})", "missing field `flag`"},
        ErrorCase{"missing_second", R"({"flag":false,"n":1})", "missing field `name`"},
        ErrorCase{"missing_last", R"({"flag":false,"name":""})", "missing field `n`"},
        ErrorCase{"keys_are_case_sensitive", R"({"Name":"x","flag":true,"n":1})",
                  "missing field `name`"},
        ErrorCase{"text_from_number", R"({"name":5})",
                  "invalid type: integer `5`, expected a string"},
        ErrorCase{"text_from_null", R"({"name":null})", "invalid type: null, expected a string"},
        ErrorCase{"text_from_bool", R"({"name":true})",
                  "invalid type: boolean `true`, expected a string"},
        ErrorCase{"text_from_array", R"({"name":[]})", "invalid type: sequence, expected a string"},
        ErrorCase{"text_from_object", R"({"name":{}})", "invalid type: map, expected a string"},
        ErrorCase{"flag_from_string", R"({"name":"x","flag":"true"})",
                  "invalid type: string \"true\", expected a boolean"},
        ErrorCase{"flag_from_number", R"({"name":"x","flag":1})",
                  "invalid type: integer `1`, expected a boolean"},
        ErrorCase{"float_from_string", R"({"name":"x","flag":true,"n":1,"f":"1"})",
                  "invalid type: string \"1\", expected f64"},
        ErrorCase{"float_from_null", R"({"name":"x","flag":true,"n":1,"f":null})",
                  "invalid type: null, expected f64"},
        ErrorCase{"u64_from_fraction", R"({"name":"x","flag":true,"n":1.5})",
                  "invalid type: floating point `1.5`, expected u64"},
        ErrorCase{"u64_from_whole_float", R"({"name":"x","flag":true,"n":1.0})",
                  "invalid type: floating point `1.0`, expected u64"},
        ErrorCase{"u64_from_exponent", R"({"name":"x","flag":true,"n":1e2})",
                  "invalid type: floating point `100.0`, expected u64"},
        ErrorCase{"u64_from_negative", R"({"name":"x","flag":true,"n":-1})",
                  "invalid value: integer `-1`, expected u64"},
        ErrorCase{"u64_from_negative_zero", R"({"name":"x","flag":true,"n":-0})",
                  "invalid type: floating point `-0.0`, expected u64"},
        ErrorCase{"u64_too_big", R"({"name":"x","flag":true,"n":18446744073709551616})",
                  "invalid type: floating point `1.8446744073709552e19`, expected u64"},
        ErrorCase{"u64_max", R"({"name":"x","flag":true,"n":18446744073709551615})", ""},
        ErrorCase{"string_escaped_in_message", R"({"name":"x","flag":"a\"b\\c\n\u0001"})",
                  "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected a boolean"},
        ErrorCase{"nested_wrong_kind", R"({"name":"x","flag":true,"n":1,"inner":"s"})",
                  "invalid type: string \"s\", expected struct Inner"},
        ErrorCase{"not_a_record", R"("x")", "invalid type: string \"x\", expected struct Rec"},
        ErrorCase{"null_record", "null", "invalid type: null, expected struct Rec"},
        ErrorCase{"number_record", "1.5",
                  "invalid type: floating point `1.5`, expected struct Rec"},
        ErrorCase{"array_exact", R"(["x",true,1,2,"o",null,["p","q"]])", ""},
        ErrorCase{"array_required_only", R"(["x",true,1,2])", ""},
        ErrorCase{"array_short", R"(["x",true,1])",
                  "invalid length 3, expected struct Rec with 7 elements"},
        ErrorCase{"array_empty", "[]", "invalid length 0, expected struct Rec with 7 elements"},
        ErrorCase{"array_long", R"(["x",true,1,2,"o",null,{},8])",
                  "invalid length 8, expected fewer elements in array"},
        ErrorCase{"array_wrong_type", R"(["x","true",1,2])",
                  "invalid type: string \"true\", expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each default comes from a different source: the field's default argument, null for a Value
// field, the lambda for a whole record, or the nested record's field defaults.
TEST(Record, DefaultsForMissingFields) {
    auto r = read(R"({"name":"x","flag":true,"n":3})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->f, 2.5);
    EXPECT_EQ(r->opt, "dflt");
    EXPECT_TRUE(r->any.is_null());
    // A missing nested record takes its whole default ...
    EXPECT_EQ(r->inner.a, "whole-a");
    EXPECT_EQ(r->inner.b, "whole-b");
    // ... a present one fills its own missing fields with the field defaults.
    auto p = read(R"({"name":"x","flag":true,"n":3,"inner":{"b":"set"}})");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->inner.a, "a-default");
    EXPECT_EQ(p->inner.b, "set");
    // Arrays too: fields past the end take their defaults.
    auto a = read(R"(["x",true,7,3,"o",{"k":1},["p"]])");
    ASSERT_TRUE(a.ok());
    // The third element, 7, lands in `f` because `f` is declared third, before `n`.
    EXPECT_EQ(a->f, 7.0);
    EXPECT_EQ(a->inner.a, "p");
    EXPECT_EQ(a->inner.b, "b-default");
}

// A float field also accepts integer tokens, including negative ones, and converts them.
TEST(Record, FloatFromAnyNumberAndValueFromAnything) {
    const std::pair<const char*, double> floats[] = {
        {"1", 1.0}, {"-4", -4.0}, {"0.25", 0.25}, {"1e3", 1000.0}};
    for (const auto& [t, want] : floats) {
        auto r = read(std::string(R"({"name":"x","flag":true,"n":1,"f":)") + t + "}");
        ASSERT_TRUE(r.ok()) << t;
        EXPECT_EQ(r->f, want);
    }
    auto v = read(R"({"name":"x","flag":true,"n":1,"any":{"b":[1,2],"a":null}})");
    ASSERT_TRUE(v.ok());
    // A free Value object is written with its keys sorted ("a" before "b") whatever order the
    // input had.
    EXPECT_EQ(write_compact(v->any), R"({"a":null,"b":[1,2]})");
}

TEST(Record, WritesDeclaredOrderAndReadsBack) {
    Rec r;
    r.name = "n\"ame";
    r.flag = true;
    r.f = 1;
    // The largest u64 must be written as an integer token, not through a double, or the read-back
    // value would differ.
    r.n = 18446744073709551615u;
    r.opt = "";
    r.any = *parse(R"({"z":1,"a":2})");
    r.inner = {"p", "q"};
    // The record object keeps the declared field order, while the nested free Value "any" is
    // sorted (z,a becomes a,z). The whole number 1 in `f` is written as "1.0".
    Value v = record_value(r, rec_record());
    EXPECT_EQ(write_compact(v),
              R"({"name":"n\"ame","flag":true,"f":1.0,"n":18446744073709551615,"opt":"",)"
              R"("any":{"a":2,"z":1},"inner":{"a":"p","b":"q"}})");
    // Reading the pretty output back shows that the layout whitespace does not matter to the
    // reader.
    auto back = read(write_pretty(v));
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back->name, r.name);
    EXPECT_EQ(back->n, r.n);
    EXPECT_EQ(back->any, r.any);
    EXPECT_EQ(back->inner.b, "q");
}

// Elements may mix the array and object forms. A single bad element fails the whole list with that
// element's own message and no index added.
TEST(Record, ListFailsWholeOnOneBadElement) {
    auto good = parse(R"([["x",true,1,2],{"name":"y","flag":false,"n":0}])");
    auto list = read_list(*good, rec_record());
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->size(), 2u);
    auto bad = parse(R"([{"name":"y","flag":false,"n":0},{"name":"y","flag":false}])");
    auto r = read_list(*bad, rec_record());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "missing field `n`");
    auto obj = parse("{}");
    // Anything but a sequence is refused before any element is read.
    EXPECT_EQ(read_list(*obj, rec_record()).error().text, "invalid type: map, expected a sequence");
    EXPECT_EQ(write_compact(list_value(std::vector<Rec>{}, rec_record())), "[]");
}

// These readers give the same messages as the matching record fields.
TEST(Record, ScalarReadersForCommandArguments) {
    EXPECT_EQ(*read_f64(*parse("2")), 2.0);
    EXPECT_EQ(*read_f64(*parse("-0.5")), -0.5);
    EXPECT_EQ(read_f64(*parse("\"2\"")).error().text, "invalid type: string \"2\", expected f64");
    // A default-constructed Value is null.
    EXPECT_EQ(read_f64(Value{}).error().text, "invalid type: null, expected f64");
    EXPECT_EQ(*read_text(*parse("\"x\"")), "x");
    EXPECT_EQ(read_text(*parse("1")).error().text, "invalid type: integer `1`, expected a string");
    EXPECT_EQ(*read_flag(*parse("false")), false);
    EXPECT_EQ(*read_u64(*parse("7")), 7u);
    EXPECT_EQ(read_u64(*parse("7.0")).error().text,
              "invalid type: floating point `7.0`, expected u64");
}

// Text used when a command's arguments lack a required key.
TEST(Record, MissingKeyMessage) {
    EXPECT_EQ(missing_key_message("save_config", "cfg"),
              "command save_config missing required key cfg");
}

}  // namespace
}  // namespace pelka::json
