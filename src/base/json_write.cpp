// The compact and pretty JSON writers.
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json.h"
#include "base/json_detail.h"

namespace pelka::json {

std::string format_float(double v) {
    if (!std::isfinite(v)) return "null";
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";

    // Shortest round-trip digits and the decimal exponent, then laid out the
    // way the pages' reader and older files expect: plain decimals for
    // moderate magnitudes, "1e16" / "1.5e-7" beyond them.
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back to the same double,
    // such as "1.2345e+03" for 1234.5. The sign, digits and exponent are then taken apart.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    // atoi accepts the leading sign, so "+03" gives 3 and "-07" gives -7.
    int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());

    const int length = static_cast<int>(digits.size());
    const int kk = exp + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - length;
    // kk counts the digits before the point. For 100 (digits "1", kk 3, k 2) this gives "100.0".
    // 1234.5 (kk 4) is split into "1234.5". 0.001 (kk -2) gives "0.001" with leading zeros. 1e16
    // (kk 17) falls to the exponent form "1e16", and 1.5e-7 (kk -6) gives "1.5e-7".
    if (0 <= k && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out += digits.substr(0, static_cast<size_t>(kk));
        out.push_back('.');
        out += digits.substr(static_cast<size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
    return out;
}

namespace {

void write_string(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    // Reading as unsigned char keeps bytes above 0x7F positive, so they miss the c < 0x20 branch.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Appends to `out` recursively; `level` is the nesting depth, used only for pretty indentation of
// two spaces per level.
class Writer {
  public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    void value(const Value& v, int level) {
        switch (v.type) {
            case Value::Type::Null:
                out += "null";
                break;
            case Value::Type::Bool:
                out += v.b ? "true" : "false";
                break;
            case Value::Type::Int:
                out += std::to_string(v.i);
                break;
            case Value::Type::UInt:
                out += std::to_string(v.u);
                break;
            case Value::Type::Float:
                out += format_float(v.f);
                break;
            case Value::Type::String:
                write_string(out, v.s);
                break;
            case Value::Type::Array:
                // Empty containers are written as [] or {} even when pretty, with no line break
                // inside.
                if (v.items.empty()) {
                    out += "[]";
                    break;
                }
                out.push_back('[');
                for (size_t i = 0; i < v.items.size(); ++i) {
                    // A comma goes before each element after the first, and in pretty mode a
                    // newline with deeper indent before every element, so pretty [1] becomes "[\n
                    // 1\n]".
                    if (i) out.push_back(',');
                    newline(level + 1);
                    value(v.items[i], level + 1);
                }
                newline(level);
                out.push_back(']');
                break;
            case Value::Type::Object: {
                if (v.members.empty()) {
                    out += "{}";
                    break;
                }
                out.push_back('{');
                auto member = [&](const std::pair<std::string, Value>& m, bool first) {
                    if (!first) out.push_back(',');
                    newline(level + 1);
                    write_string(out, m.first);
                    out += pretty_ ? ": " : ":";
                    value(m.second, level + 1);
                };
                // Ordered objects are written as stored, duplicate keys included. The rest are
                // written in byte order of keys, keeping the last of each repeated key, the same
                // view == uses.
                if (v.keep_order) {
                    bool first = true;
                    for (const auto& m : v.members) {
                        member(m, first);
                        first = false;
                    }
                } else {
                    bool first = true;
                    for (const auto* m : detail::map_members(v)) {
                        member(*m, first);
                        first = false;
                    }
                }
                newline(level);
                out.push_back('}');
                break;
            }
        }
    }

    std::string out;

  private:
    // Compact output gets no line breaks or indentation at all.
    void newline(int level) {
        if (!pretty_) return;
        out.push_back('\n');
        out.append(static_cast<size_t>(level) * 2, ' ');
    }

    bool pretty_;
};

}  // namespace

// Compact output has no whitespace, such as {"a":[1]}. write_pretty gives the same tokens with ":
// " after keys and two-space indentation.
std::string write_compact(const Value& v) {
    Writer w(false);
    w.value(v, 0);
    return std::move(w.out);
}

std::string write_pretty(const Value& v) {
    Writer w(true);
    w.value(v, 0);
    return std::move(w.out);
}

}  // namespace pelka::json
