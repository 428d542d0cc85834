// Strict reading of JSON text into the raw tree. nlohmann-json does the lexing
// through its SAX interface, so objects keep every member in document order,
// repeated keys included; the record readers decide what a repetition means.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/json.h"

namespace pelka::json {
namespace {

// Objects and arrays together; the outermost value is level 1.
constexpr int kMaxDepth = 127;

class TreeBuilder {
  public:
    using json = nlohmann::json;

    bool null() { return add(Value{}); }
    bool boolean(bool v) { return add(Value::boolean(v)); }
    bool number_integer(json::number_integer_t v) {
        // The lexer only reports a signed integer for a leading minus sign;
        // "-0" is therefore the float -0.0, as a float it keeps its sign.
        if (v == 0) {
            Value r;
            r.type = Value::Type::Float;
            r.f = -0.0;
            return add(std::move(r));
        }
        return add(Value::integer(v));
    }
    bool number_unsigned(json::number_unsigned_t v) { return add(Value::uinteger(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) {
        Value r;
        r.type = Value::Type::Float;
        r.f = v;
        return add(std::move(r));
    }
    bool string(json::string_t& v) { return add(Value::string(std::move(v))); }
    bool binary(json::binary_t&) { return false; }  // never produced by the text lexer

    bool start_object(std::size_t) { return open(Value::object()); }
    bool key(json::string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        error_pos_ = position;
        error_ = describe(ex.what());
        return false;
    }

    Value root;
    std::string error_;
    std::size_t error_pos_ = 0;

  private:
    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Value* top = stack_.back();
        if (top->type == Value::Type::Array) {
            top->items.push_back(std::move(v));
        } else {
            top->members.emplace_back(std::move(key_), std::move(v));
        }
        return true;
    }

    Value* last_added() {
        if (stack_.empty()) return &root;
        Value* top = stack_.back();
        return top->type == Value::Type::Array ? &top->items.back() : &top->members.back().second;
    }

    bool open(Value v) {
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        add(std::move(v));
        stack_.push_back(last_added());
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    // The reader's usual wording for the syntax errors that matter.
    static std::string describe(std::string_view what) {
        auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
        if (has("unexpected end of input")) return "EOF while parsing a value";
        if (has("expected end of input")) return "trailing characters";
        if (has("number overflow")) return "number out of range";
        if (has("control character")) {
            return "control character (\\u0000-\\u001F) found while parsing a string";
        }
        if (has("ill-formed UTF-8")) return "invalid unicode code point";
        if (has("surrogate")) return "lone leading surrogate in hex escape";
        if (has("invalid string")) return "invalid escape";
        if (has("object separator")) return "expected `:`";
        if (has("object key")) return "key must be a string";
        if (has("parsing object")) return "expected `,` or `}`";
        if (has("parsing array")) return "expected `,` or `]`";
        return "expected value";
    }

    std::vector<Value*> stack_;
    std::string key_;
};

std::string position_text(std::string_view text, std::size_t pos) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    pos = std::min(pos, text.size());
    for (std::size_t i = 0; i + 1 < pos; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t column = pos > line_start ? pos - line_start : 0;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<Value> parse(std::string_view text) {
    // The lexer would skip a byte-order mark; the files must not start with one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return Error(ErrorKind::Parse, "expected value at line 1 column 1");
    }
    // The lexer takes a NUL byte for the end of the input, which would hide
    // whatever follows it. Valid JSON never holds a raw NUL (inside strings it
    // must be escaped), so one fails the read here.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        const bool value_before = parse(text.substr(0, nul)).ok();
        return Error(ErrorKind::Parse,
                     std::string(value_before ? "trailing characters" : "expected value") +
                         position_text(text, nul + 1));
    }
    TreeBuilder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    if (!ok) {
        std::string msg = builder.error_.empty() ? "expected value" : builder.error_;
        if (builder.error_pos_ > 0 || msg.starts_with("EOF")) {
            msg += position_text(text, builder.error_pos_);
        }
        return Error(ErrorKind::Parse, std::move(msg));
    }
    return std::move(builder.root);
}

}  // namespace pelka::json
