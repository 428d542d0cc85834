// Puts the store, learning, statistics, status and account commands into the
// dispatcher's table, each with where it runs (event loop or task).
#pragma once

#include "shell/dispatcher.h"

namespace pelka::shell {

void add_account_commands(Dispatcher& d);

}  // namespace pelka::shell
