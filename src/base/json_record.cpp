// Reading the scalar kinds of record fields, and the reader's messages.
#include "base/json.h"

namespace pelka::json {
namespace {

// A text as a debugging display shows it: quoted, with quotes, backslashes and
// control characters escaped.
std::string quoted(const std::string& s) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    if (c >> 4) out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                    out += "}";
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += "\"";
    return out;
}

// Names the value that was found, for the reader's messages. Int and UInt both read "integer", and
// a float goes through format_float, so a float whose value is 1 shows as "floating point `1.0`".
std::string unexpected(const Value& v) {
    switch (v.type) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return std::string("boolean `") + (v.b ? "true" : "false") + "`";
        case Value::Type::Int:
            return "integer `" + std::to_string(v.i) + "`";
        case Value::Type::UInt:
            return "integer `" + std::to_string(v.u) + "`";
        case Value::Type::Float:
            return "floating point `" + format_float(v.f) + "`";
        case Value::Type::String:
            return "string " + quoted(v.s);
        case Value::Type::Array:
            return "sequence";
        case Value::Type::Object:
            return "map";
    }
    return "value";
}

}  // namespace

namespace detail {

// invalid_type is used when the kind of value is wrong, and invalid_value when the kind fits but
// the value does not, as read_into for u64 shows.
Error invalid_type(const Value& v, std::string_view expected) {
    return Error(ErrorKind::Parse,
                 "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

Error invalid_value(const Value& v, std::string_view expected) {
    return Error(ErrorKind::Parse,
                 "invalid value: " + unexpected(v) + ", expected " + std::string(expected));
}

Error invalid_length(size_t n, std::string_view expected) {
    return Error(ErrorKind::Parse,
                 "invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) {
    return Error(ErrorKind::Parse, "missing field `" + std::string(key) + "`");
}

Error duplicate_field(std::string_view key) {
    return Error(ErrorKind::Parse, "duplicate field `" + std::string(key) + "`");
}

std::string struct_expected(std::string_view name) {
    return "struct " + std::string(name);
}

// Gives, for example, "struct Config with 3 elements", the expectation used when a record is read
// from an array.
std::string struct_elements_expected(std::string_view name, size_t fields) {
    return "struct " + std::string(name) + " with " + std::to_string(fields) + " elements";
}

// Each read_into writes `out` only on success; after a failure `out` keeps what it held.
Result<void> read_into(std::string& out, const Value& v) {
    if (v.type != Value::Type::String) return invalid_type(v, "a string");
    out = v.s;
    return ok();
}

Result<void> read_into(bool& out, const Value& v) {
    if (v.type != Value::Type::Bool) return invalid_type(v, "a boolean");
    out = v.b;
    return ok();
}

// Any of the three number kinds is accepted. as_double turns it into a 64-bit float, so an integer
// above 2^53 may be rounded.
Result<void> read_into(double& out, const Value& v) {
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.as_double();
    return ok();
}

Result<void> read_into(uint64_t& out, const Value& v) {
    if (v.type == Value::Type::UInt) {
        out = v.u;
        return ok();
    }
    // A negative integer is the right type but the wrong value: "-3" gives "invalid value: integer
    // `-3`, expected u64". A float such as 1.0 gives "invalid type: floating point `1.0`, expected
    // u64", because only whole numbers without fraction or exponent are UInt.
    if (v.type == Value::Type::Int) return invalid_value(v, "u64");
    return invalid_type(v, "u64");
}

}  // namespace detail

namespace {

// Starts from a value-initialised T and returns it only when read_into succeeded; otherwise the
// error is passed on.
template <class T>
Result<T> read_as(const Value& v) {
    T out{};
    if (auto r = detail::read_into(out, v); !r) return r.take_error();
    return out;
}

}  // namespace

Result<std::string> read_text(const Value& v) {
    return read_as<std::string>(v);
}
Result<bool> read_flag(const Value& v) {
    return read_as<bool>(v);
}
Result<double> read_f64(const Value& v) {
    return read_as<double>(v);
}
Result<uint64_t> read_u64(const Value& v) {
    return read_as<uint64_t>(v);
}

// Unlike missing_field, the key here is not quoted with backticks: command "open" with key "path"
// gives "command open missing required key path".
std::string missing_key_message(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

}  // namespace pelka::json
