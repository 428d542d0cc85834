// Fuzzes the record readers with any bytes: config.json text and the three list
// files. Nothing may crash or leak, and whatever reads must write out and read
// back to the same thing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/config.h"
#include "core/stores.h"
#include "platform/fake/fake_secret_store.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

template <class R, class Parse, class Write>
void list_round_trip(std::string_view text, Parse parse, Write write) {
    auto list = parse(text);
    if (!list) return;
    auto pretty = pelka::json::write_pretty(pelka::json::list_value(*list, write()));
    auto back = parse(pretty);
    check(back.ok() && *back == *list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A failed secret writes a log line; keep it out of the working folder.
    if (!std::getenv("APPDATA")) setenv("APPDATA", "/tmp/pelka-fuzz-appdata", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pelka;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static platform::FakeSecretStore secrets;

    if (auto v = json::parse(text)) {
        for (const auto& out : {json::write_compact(*v), json::write_pretty(*v)}) {
            auto back = json::parse(out);
            check(back.ok() && *back == *v);
        }
    }

    if (auto c = parse_config(text, &secrets)) {
        auto file = config_file_text(*c, &secrets);
        check(file.ok());
        auto back = parse_config(*file, &secrets);
        check(back.ok() && config_compact(*back) == config_compact(*c));
        auto page = config_from_value(*json::parse(config_compact(*c)));
        check(page.ok() && config_compact(*page) == config_compact(*c));
    }

    list_round_trip<DictEntry>(text, parse_dictionary, dict_entry_record);
    list_round_trip<Snippet>(text, parse_snippets, snippet_record);
    list_round_trip<HistEntry>(text, parse_history, hist_entry_record);
    return 0;
}
