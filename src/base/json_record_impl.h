// Template part of the record layer (included by json.h; not for direct use).
#pragma once

#include <string>
#include <vector>

namespace pelka::json {
namespace detail {

// Messages in the reader's usual wording.
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error invalid_length(size_t n, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
std::string struct_expected(std::string_view name);
std::string struct_elements_expected(std::string_view name, size_t fields);

Result<void> read_into(std::string& out, const Value& v);
Result<void> read_into(bool& out, const Value& v);
Result<void> read_into(double& out, const Value& v);
Result<void> read_into(uint64_t& out, const Value& v);

// Builds a field that reads through the read_into overload chosen by T and writes through `to`. An
// empty `missing` leaves on_missing unset, so read_record treats the field as required. Otherwise
// the default is moved into the handler and copied into the member each time the key is absent.
template <class R, class T>
Field<R> scalar_field(std::string_view key, T R::*m, std::optional<T> missing, Value (*to)(T)) {
    Field<R> f;
    f.key = key;
    f.read = [m](R& r, const Value& v) { return read_into(r.*m, v); };
    f.write = [m, to](const R& r) { return to(r.*m); };
    if (missing) f.on_missing = [m, d = std::move(*missing)](R& r) { r.*m = d; };
    return f;
}

inline Value text_value(std::string s) {
    return Value::string(std::move(s));
}
inline Value flag_value(bool b) {
    return Value::boolean(b);
}
// Written as given: a non-finite float is written as null by the writers.
inline Value float_value(double d) {
    // Built by hand rather than through Value::number, which returns a default Value for a
    // non-finite double; here the Float type is kept whatever the value.
    Value v;
    v.type = Value::Type::Float;
    v.f = d;
    return v;
}
inline Value u64_value(uint64_t u) {
    return Value::uinteger(u);
}

}  // namespace detail

template <class R>
Field<R> text_field(std::string_view key, std::string R::*m, std::optional<std::string> missing) {
    return detail::scalar_field<R, std::string>(key, m, std::move(missing), &detail::text_value);
}

template <class R>
Field<R> flag_field(std::string_view key, bool R::*m, std::optional<bool> missing) {
    return detail::scalar_field<R, bool>(key, m, missing, &detail::flag_value);
}

template <class R>
Field<R> float_field(std::string_view key, double R::*m, std::optional<double> missing) {
    return detail::scalar_field<R, double>(key, m, missing, &detail::float_value);
}

template <class R>
Field<R> u64_field(std::string_view key, uint64_t R::*m, std::optional<uint64_t> missing) {
    return detail::scalar_field<R, uint64_t>(key, m, missing, &detail::u64_value);
}

// Stores the raw Value with no type check, so any JSON, null included, is accepted. When not
// required, an absent key resets the member to a default Value.
template <class R>
Field<R> value_field(std::string_view key, Value R::*m, bool required) {
    Field<R> f;
    f.key = key;
    f.read = [m](R& r, const Value& v) -> Result<void> {
        r.*m = v;
        return ok();
    };
    f.write = [m](const R& r) { return r.*m; };
    if (!required) f.on_missing = [m](R& r) { r.*m = Value{}; };
    return f;
}

// Reads the nested record through read_record and passes its error up unchanged, without naming
// this key. `rec` is called on every read and write rather than once here. An empty `missing`
// makes the field required.
template <class R, class S>
Field<R> record_field(std::string_view key, S R::*m, const Record<S>& (*rec)(),
                      std::function<S()> missing) {
    Field<R> f;
    f.key = key;
    f.read = [m, rec](R& r, const Value& v) -> Result<void> {
        auto res = read_record(v, rec());
        if (!res) return res.take_error();
        r.*m = std::move(res.value());
        return ok();
    };
    f.write = [m, rec](const R& r) { return record_value(r.*m, rec()); };
    if (missing) f.on_missing = [m, missing](R& r) { r.*m = missing(); };
    return f;
}

// Accepts an object keyed by field name or an array holding fields by position; any other type
// fails naming rec.name. R is value-initialized first. The first failing step returns, and the
// partly filled record is dropped.
template <class R>
Result<R> read_record(const Value& v, const Record<R>& rec) {
    const auto& fields = rec.fields;
    R r{};
    if (v.type == Value::Type::Object) {
        // seen[i] marks fields already read; each member is matched by a linear search of the
        // fields, and keys that match no field are ignored.
        std::vector<char> seen(fields.size(), 0);
        for (const auto& [key, val] : v.members) {
            size_t i = 0;
            while (i < fields.size() && fields[i].key != key) ++i;
            if (i == fields.size()) continue;  // not a field: skipped with its value
            // A key repeated in the object is an error here, not last-wins as map_members treats
            // plain objects.
            if (seen[i]) return detail::duplicate_field(fields[i].key);
            seen[i] = 1;
            auto res = fields[i].read(r, val);
            if (!res) return res.take_error();
        }
        auto check = [&](std::string_view key) -> Result<void> {
            for (size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key == key && !seen[i] && !fields[i].on_missing) {
                    return detail::missing_field(key);
                }
            }
            return ok();
        };
        // Keys in required_order are checked first. With fields declared [a, b], both required and
        // both absent, and required_order {"b"}, the error names "b". The loop below then reports
        // any other missing field in declaration order and fills defaults.
        if (!rec.required_order.empty()) {
            for (auto key : rec.required_order) {
                if (auto res = check(key); !res) return res.take_error();
            }
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (seen[i]) continue;
            if (!fields[i].on_missing) return detail::missing_field(fields[i].key);
            fields[i].on_missing(r);
        }
        return r;
    }
    if (v.type == Value::Type::Array) {
        // Position i fills field i. A short array is padded by on_missing handlers until a
        // required field lies past its end, which fails with that field's position; required
        // fields [x, y] and [5] give invalid_length(1, ...).
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i < v.items.size()) {
                auto res = fields[i].read(r, v.items[i]);
                if (!res) return res.take_error();
            } else if (fields[i].on_missing) {
                fields[i].on_missing(r);
            } else {
                return detail::invalid_length(
                    i, detail::struct_elements_expected(rec.name, fields.size()));
            }
        }
        // Checked only after all fields are read, so a field's read error wins; [1, 2, 3] for two
        // fields fails here with 3.
        if (v.items.size() > fields.size()) {
            return detail::invalid_length(v.items.size(), "fewer elements in array");
        }
        return r;
    }
    return detail::invalid_type(v, detail::struct_expected(rec.name));
}

template <class R>
Result<std::vector<R>> read_list(const Value& v, const Record<R>& rec) {
    // Elements are read in order, and the first element error is returned as is, without its
    // index.
    if (v.type != Value::Type::Array) return detail::invalid_type(v, "a sequence");
    std::vector<R> out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
        auto res = read_record(item, rec);
        if (!res) return res.take_error();
        out.push_back(std::move(res.value()));
    }
    return out;
}

template <class R>
Value record_value(const R& r, const Record<R>& rec) {
    // keep_order makes the writers emit fields in declaration order, and == compares two such
    // objects member by member.
    Value v = Value::object(/*keep_order=*/true);
    v.members.reserve(rec.fields.size());
    for (const auto& f : rec.fields) v.set(std::string(f.key), f.write(r));
    return v;
}

template <class R>
Value list_value(const std::vector<R>& list, const Record<R>& rec) {
    Value v = Value::array();
    v.items.reserve(list.size());
    for (const auto& r : list) v.items.push_back(record_value(r, rec));
    return v;
}

}  // namespace pelka::json
