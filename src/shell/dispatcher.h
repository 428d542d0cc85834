// The command dispatcher: every call of a page comes here. Built-in shell
// commands ("plugin:group|command") are checked against the page permissions
// first; the program's own commands are found by exact name in the table, run
// on the UI thread ("loop") or through the task runner ("task"; the program
// gives each task a thread of its own), and answered once with compact JSON or
// the bare error text.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "core/state.h"
#include "platform/page_bridge.h"
#include "shell/services.h"

namespace pelka::shell {

enum class Runs { Loop, Task };

struct Call {
    const AppHandle& app;
    const ShellServices& services;
    std::string_view window;  // the calling window's label
};

// A body answers the compact JSON text of its answer, or an error whose text
// reaches the page unchanged.
using Body = std::function<Result<std::string>(const Call& call, const json::Value& args)>;

struct Command {
    Runs runs = Runs::Loop;
    Body body;
    // A task that a page asks for again and again (the statistics poll): while
    // one call runs, a further call starts nothing and gets that call's answer.
    // Only for commands whose answer does not depend on their arguments.
    bool single_flight = false;
};

using TaskRunner = std::function<void(std::function<void()>)>;

class Dispatcher {
  public:
    Dispatcher(AppHandle app, ShellServices services, TaskRunner run_task);

    // Registers a command; later subsystems add theirs the same way.
    void add(std::string name, Command command);
    bool has(std::string_view name) const;

    // Answers the call exactly once: at once for loop commands and built-ins,
    // from a worker for task commands. Must be called on the UI thread.
    void handle(platform::Invocation call);

    const AppHandle& app() const { return app_; }
    const ShellServices& services() const { return services_; }

  private:
    // The calls waiting for the running call of each single-flight command.
    struct Flights {
        std::mutex m;
        std::map<std::string, std::vector<platform::Reply>, std::less<>> waiting;
    };

    AppHandle app_;
    ShellServices services_;
    TaskRunner run_task_;
    std::map<std::string, Command, std::less<>> table_;
    std::shared_ptr<Flights> flights_ = std::make_shared<Flights>();
};

// "Command {name} not found"
std::string command_not_found(std::string_view name);

// The commands whose bodies live in the shell: get_config, save_config,
// set_overlay_style, open_settings, close_settings, open_menu, open_legal.
void add_shell_commands(Dispatcher& d);

// The legal document that `doc` names, relative to the resource folder; nothing
// for any other text (exact comparison).
const char* legal_document(std::string_view doc);

}  // namespace pelka::shell
