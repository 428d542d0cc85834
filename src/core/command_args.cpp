/*
 * Fetches named arguments from a page command's JSON object, turning every failure into a Parse
 * error whose text follows invalid_args. text_arg and number_arg share arg_member for the lookup,
 * then convert with the json readers and wrap the reader's error text as the reason.
 */
#include "core/command_args.h"

namespace pelka {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
    // Example: key "text", command "paste" and reason "bad" give "invalid args `text` for command
    // `paste`: bad".
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(reason);
}

Result<const json::Value*> arg_member(const json::Value& args, std::string_view command,
                                      std::string_view key) {
    // Args that are not an object, such as null or an array, are treated as a missing key and give
    // the same missing-key message.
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
    // The double dereference unwraps the Result and then the pointer, which is non-null because
    // arg_member succeeded.
    auto text = json::read_text(**v);
    if (!text) return Error(ErrorKind::Parse, invalid_args(key, command, text.error().text));
    return std::move(text.value());
}

Result<double> number_arg(const json::Value& args, std::string_view command, std::string_view key) {
    auto v = arg_member(args, command, key);
    if (!v) return v.take_error();
    auto number = json::read_f64(**v);
    if (!number) return Error(ErrorKind::Parse, invalid_args(key, command, number.error().text));
    return number.value();
}

}  // namespace pelka
