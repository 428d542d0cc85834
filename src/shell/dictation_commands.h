// The page commands whose bodies belong to the dictation road and the offline
// engine: mic_check, test_record, retry_last_failed and local_download. Each
// runs as a task; its text is answered as a JSON string, its error text as the
// command's error.
#pragma once

#include "shell/dispatcher.h"

namespace pelka::shell {

void add_dictation_commands(Dispatcher& d);

}  // namespace pelka::shell
