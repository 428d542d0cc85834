#include "core/process_end.h"

#include <unistd.h>

#include "core/file_store.h"
#include "core/http.h"
#include "core/log.h"

namespace pelka {

void stop_for_end(std::chrono::milliseconds write_wait) {
    // Writes first: a task whose transfer is aborted must find no write left to start.
    if (!close_data_files(write_wait)) append_log("end: a data-file write was cut short");
    abort_transfers();
}

void end_process(int code, std::chrono::milliseconds write_wait) {
    stop_for_end(write_wait);
    ::_exit(code);
}

}  // namespace pelka
