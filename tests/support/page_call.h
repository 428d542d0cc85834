// One call of a page handed to the dispatcher, and its answer as it settles
// (right away for loop commands, when the task runs for task commands).
#pragma once

#include <memory>
#include <string>

#include "platform/page_bridge.h"
#include "shell/dispatcher.h"

namespace pelka::testing {

struct PageAnswer {
    bool settled = false;
    bool ok = false;
    std::string text;
};

inline std::shared_ptr<PageAnswer> page_call(shell::Dispatcher& d, std::string command,
                                             std::string args = "{}",
                                             std::string window = "settings") {
    auto answer = std::make_shared<PageAnswer>();
    platform::Invocation inv;
    inv.window = std::move(window);
    inv.command = std::move(command);
    inv.args_json = std::move(args);
    inv.reply = platform::Reply([answer](bool ok, std::string text) {
        answer->settled = true;
        answer->ok = ok;
        answer->text = std::move(text);
    });
    d.handle(std::move(inv));
    return answer;
}

}  // namespace pelka::testing
