// The one JSON layer of the program: a raw tree that keeps member order and
// duplicate keys, a strict reader, the pretty and compact writers, and record
// descriptions (a short table of fields per record) from which every record is
// read and written. Nobody else parses or prints JSON by hand.
//
// Thread safety: everything here is pure; values are plain data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace pelka::json {

// A JSON value as read: objects keep their members in order, duplicates included.
struct Value {
    enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };
    Type type = Type::Null;
    bool b = false;
    int64_t i = 0;   // Int: a negative whole number without fraction or exponent
    uint64_t u = 0;  // UInt: a non-negative whole number without fraction or exponent
    double f = 0;    // Float: any other number
    std::string s;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    // Objects built from a record keep their declared key order when written;
    // every other object (a free value) is written with its keys in byte order.
    bool keep_order = false;

    static Value null() { return {}; }
    static Value boolean(bool v);
    static Value string(std::string v);
    static Value number(double v);  // a non-finite number becomes null
    static Value uinteger(uint64_t v);
    static Value integer(int64_t v);
    static Value array(std::vector<Value> v = {});
    static Value object(bool keep_order = false);

    bool is_null() const { return type == Type::Null; }
    bool is_number() const {
        return type == Type::Int || type == Type::UInt || type == Type::Float;
    }
    double as_double() const;  // any number as a 64-bit float
    // Object members: adds one at the end; `find` answers the first member with that key.
    Value& set(std::string key, Value v);
    const Value* find(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b);
};

// Strict reading of a whole text: no byte-order mark, only space, tab, LF and CR
// as whitespace, at most 127 levels of nesting, nothing but whitespace after the
// value, valid UTF-8 only.
Result<Value> parse(std::string_view text);

// Compact: no whitespace between tokens. Pretty: two spaces per level, "[]" and
// "{}" for empty containers, no line break at the end. Floats as the shortest
// text that reads back the same ("1.0" for whole values), non-finite as null.
std::string write_compact(const Value& v);
std::string write_pretty(const Value& v);

// ---- Records ---------------------------------------------------------------

// One field of record R: its key, how it is read from a value, how it is
// written, and what it is when missing (absent `on_missing` = required).
template <class R>
struct Field {
    std::string_view key;
    std::function<Result<void>(R&, const Value&)> read;
    std::function<Value(const R&)> write;
    std::function<void(R&)> on_missing;  // empty: the field is required
};

template <class R>
struct Record {
    std::string_view name;  // "Config", "DictEntry", ... (messages say "struct Config")
    std::vector<Field<R>> fields;
    // Required fields are checked in this order (field order when empty).
    std::vector<std::string_view> required_order = {};
};

// Field builders for the kinds of value the records hold.
template <class R>
Field<R> text_field(std::string_view key, std::string R::*m, std::optional<std::string> missing);
template <class R>
Field<R> flag_field(std::string_view key, bool R::*m, std::optional<bool> missing);
template <class R>
Field<R> float_field(std::string_view key, double R::*m, std::optional<double> missing);
template <class R>
Field<R> u64_field(std::string_view key, uint64_t R::*m, std::optional<uint64_t> missing);
template <class R>
Field<R> value_field(std::string_view key, Value R::*m, bool required = false);
// A nested record; an empty `missing` makes it required.
template <class R, class S>
Field<R> record_field(std::string_view key, S R::*m, const Record<S>& (*rec)(),
                      std::function<S()> missing);

// Reads a record from an object (exact keys, unknown keys skipped with their
// values, a known key twice fails "duplicate field `k`", the first missing
// required field fails "missing field `k`", other missing fields take their
// defaults) or from an array of its values in field order (fields past the end
// take their defaults; a missing required one fails "invalid length i, expected
// struct R with n elements", more values than fields fail too). Anything else
// fails "invalid type: ..., expected struct R".
template <class R>
Result<R> read_record(const Value& v, const Record<R>& rec);
// A list of records: the whole list fails on any bad element.
template <class R>
Result<std::vector<R>> read_list(const Value& v, const Record<R>& rec);
// The value of a record, keys in declared order.
template <class R>
Value record_value(const R& r, const Record<R>& rec);
template <class R>
Value list_value(const std::vector<R>& list, const Record<R>& rec);

// One value as a field kind, with the reader's messages ("invalid type: string
// \"x\", expected f64"): text only from a string, a flag only from true/false,
// a float from any number, an unsigned integer only without fraction or exponent.
Result<std::string> read_text(const Value& v);
Result<bool> read_flag(const Value& v);
Result<double> read_f64(const Value& v);
Result<uint64_t> read_u64(const Value& v);

// Reading a named argument of a command: "command {cmd} missing required key {key}"
// when absent, otherwise the reader's message.
std::string missing_key_message(std::string_view command, std::string_view key);

// The shortest decimal text that reads back as the same double ("1.0", "0.1",
// "1e16", "1.5e-7"); "null" for a value that is not finite.
std::string format_float(double v);

}  // namespace pelka::json

#include "base/json_record_impl.h"
