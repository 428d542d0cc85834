#include "shell/dictation_commands.h"

#include "dictation/mic_check.h"
#include "dictation/retry_failed.h"
#include "dictation/test_record.h"
#include "recognition/offline_engine.h"

namespace pelka::shell {
namespace {

// A body that answers a text: the text as a JSON string, an error as it is.
template <class Fn>
Command text_task(Fn fn) {
    return {Runs::Task, [fn](const Call& c, const json::Value&) -> Result<std::string> {
                Result<std::string> r = fn(c.app);
                if (!r.ok()) return r.take_error();
                return json::write_compact(json::Value::string(std::move(*r)));
            }};
}

}  // namespace

void add_dictation_commands(Dispatcher& d) {
    d.add("mic_check", text_task([](const AppHandle& app) { return mic_check(app); }));
    d.add("test_record", text_task([](const AppHandle& app) { return test_record(app); }));
    d.add("retry_last_failed",
          text_task([](const AppHandle& app) { return retry_last_failed(app); }));
    d.add("local_download", text_task([](const AppHandle& app) { return local_download(app); }));
}

}  // namespace pelka::shell
