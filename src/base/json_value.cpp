// Building and comparing JSON values.
#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "base/json_detail.h"

namespace pelka::json {

Value Value::boolean(bool v) {
    Value r;
    r.type = Type::Bool;
    r.b = v;
    return r;
}

Value Value::string(std::string v) {
    Value r;
    r.type = Type::String;
    r.s = std::move(v);
    return r;
}

Value Value::number(double v) {
    Value r;
    // A non-finite double yields a default Value rather than a Float, so NaN and infinities never
    // become Float through this path.
    if (!std::isfinite(v)) return r;
    r.type = Type::Float;
    r.f = v;
    return r;
}

Value Value::uinteger(uint64_t v) {
    Value r;
    r.type = Type::UInt;
    r.u = v;
    return r;
}

Value Value::integer(int64_t v) {
    // Non-negative values are stored as UInt, so integer(5) == uinteger(5) holds; only negatives
    // use Int. Because == compares types first, an Int never equals a UInt.
    if (v >= 0) return uinteger(static_cast<uint64_t>(v));
    Value r;
    r.type = Type::Int;
    r.i = v;
    return r;
}

Value Value::array(std::vector<Value> v) {
    Value r;
    r.type = Type::Array;
    r.items = std::move(v);
    return r;
}

Value Value::object(bool keep_order) {
    Value r;
    r.type = Type::Object;
    r.keep_order = keep_order;
    return r;
}

// Numeric types convert to double; any other type gives 0. A UInt above 2^53 rounds to the nearest
// double.
double Value::as_double() const {
    switch (type) {
        case Type::Int:
            return static_cast<double>(i);
        case Type::UInt:
            return static_cast<double>(u);
        case Type::Float:
            return f;
        default:
            return 0;
    }
}

// Appends without looking for an existing key, so the same key can appear more than once. The
// returned reference may be invalidated by a later append.
Value& Value::set(std::string key, Value v) {
    members.emplace_back(std::move(key), std::move(v));
    return members.back().second;
}

// Linear scan that returns the first member with the key, or nullptr.
const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : members) {
        if (k == key) return &v;
    }
    return nullptr;
}

namespace detail {

// A free object behaves like a map: keys in byte order, the last of a repeated
// key wins. That is how it is written and compared.
std::vector<const std::pair<std::string, Value>*> map_members(const Value& v) {
    std::vector<const std::pair<std::string, Value>*> out;
    out.reserve(v.members.size());
    for (const auto& m : v.members) out.push_back(&m);
    // stable_sort keeps equal keys in insertion order, so the last of each run is the one set
    // last: [b:1, a:2, b:3] gives [a:2, b:3].
    std::stable_sort(out.begin(), out.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    // Keep the last of each run of equal keys.
    std::vector<const std::pair<std::string, Value>*> dedup;
    dedup.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1]->first == out[i]->first) continue;
        dedup.push_back(out[i]);
    }
    return dedup;
}

}  // namespace detail

bool operator==(const Value& a, const Value& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case Value::Type::Null:
            return true;
        case Value::Type::Bool:
            return a.b == b.b;
        case Value::Type::Int:
            return a.i == b.i;
        case Value::Type::UInt:
            return a.u == b.u;
        case Value::Type::Float:
            return a.f == b.f;
        case Value::Type::String:
            return a.s == b.s;
        case Value::Type::Array:
            return a.items == b.items;
        case Value::Type::Object: {
            // Only when both sides keep order are members compared in sequence, duplicates
            // included. Otherwise both go through map_members, so {a:1, b:2} equals {b:2, a:1}.
            if (a.keep_order && b.keep_order) return a.members == b.members;
            auto ma = detail::map_members(a);
            auto mb = detail::map_members(b);
            if (ma.size() != mb.size()) return false;
            for (size_t i = 0; i < ma.size(); ++i) {
                if (ma[i]->first != mb[i]->first || !(ma[i]->second == mb[i]->second)) return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace pelka::json
