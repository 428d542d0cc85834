/*
 * Reads a required argument as a string; a missing key or a value that cannot be read as a string
 * becomes a Parse error naming the key and the command.
 */
#include "shell/command_answers.h"

#include "core/settings_commands.h"

namespace pelka {

Result<std::string> text_arg(const json::Value& args, std::string_view command,
                             std::string_view key) {
    auto member = required_arg(args, command, key);
    if (!member) return member.take_error();
    std::string out;
    if (auto read = json::detail::read_into(out, **member); !read)
        return Error(ErrorKind::Parse, invalid_args_text(key, command, read.error().text));
    return out;
}

}  // namespace pelka
