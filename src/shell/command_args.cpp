/*
 * Argument readers for command arms. Each finds a required member of the object args, then reads
 * it as text or as a number. Every failure is a Parse error whose text has the form "invalid args
 * `key` for command `command`: reason".
 */
#include "shell/command_args.h"

namespace pelka::shell {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

Result<const json::Value*> arg_member(const json::Value& args, std::string_view command,
                                      std::string_view key) {
    // Arguments that are not an object, such as an array or null, are treated like a missing key.
    const json::Value* v = args.type == json::Value::Type::Object ? args.find(key) : nullptr;
    if (!v)
        return Error(ErrorKind::Parse,
                     invalid_args(key, command, json::missing_key_message(command, key)));
    return v;
}

Result<std::string> text_arg(const json::Value& args, std::string_view command,
                             std::string_view key) {
    auto v = arg_member(args, command, key);
    if (!v) return v.take_error();
    std::string out;
    // read_into decides which JSON values count as a string; its error text becomes the reason.
    if (auto r = json::detail::read_into(out, **v); !r) {
        return Error(ErrorKind::Parse, invalid_args(key, command, r.error().text));
    }
    return out;
}

Result<double> number_arg(const json::Value& args, std::string_view command, std::string_view key) {
    auto v = arg_member(args, command, key);
    if (!v) return v.take_error();
    // Only JSON numbers are accepted: "3" given as a string fails with the f64 type error.
    if (!(*v)->is_number()) {
        return Error(ErrorKind::Parse,
                     invalid_args(key, command, json::detail::invalid_type(**v, "f64").text));
    }
    return (*v)->as_double();
}

}  // namespace pelka::shell
