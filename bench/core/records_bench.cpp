// Reading and writing config.json, writing the history and the dictionary, and
// recording a dictation in the history.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"
#include "platform/fake/fake_secret_store.h"

namespace pelka {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelka-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& dir() {
    static TempDir d;
    return d.path;
}

platform::FakeSecretStore& secrets() {
    static platform::FakeSecretStore s;
    return s;
}

// A signed-in user's settings: three keys, a token and server statistics.
Config typical_config() {
    Config c = default_config();
    c.soniox_key = "soniox-0123456789abcdef0123456789abcdef";
    c.groq_key = "gsk_0123456789abcdef0123456789abcdef0123456789abcdef";
    c.auth_token = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.signature-part";
    c.auth_email = "uzivatel@example.test";
    c.last_server_stats =
        *json::parse(R"({"total_words":123456,"sessions":789,"streak_days":12,"avg_wpm":141.5,)"
                     R"("by_day":[{"d":"2026-12-01","w":1200},{"d":"2026-12-02","w":900}]})");
    c.device_id = "0123456789abcdef0123456789abcdef";
    c.onboarded = true;
    return c;
}

std::vector<HistEntry> history_of(size_t n) {
    std::vector<HistEntry> list;
    for (size_t i = 0; i < n; ++i) {
        list.push_back({new_history_id(),
                        "Dobrý den, posílám slíbené podklady k zítřejší schůzce, ozvěte se prosím "
                        "do konce týdne. " +
                            std::to_string(i),
                        1765700000 + i});
    }
    return list;
}

void BM_ReadConfig(benchmark::State& state) {
    const std::string text = *config_file_text(typical_config(), &secrets());
    for (auto _ : state) {
        auto c = parse_config(text, &secrets());
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadConfig);

void BM_WriteConfigFile(benchmark::State& state) {
    const Config c = typical_config();
    const auto path = dir() / "config.json";
    for (auto _ : state) {
        auto r = save_config_file(path, c, &secrets());
        if (!r) state.SkipWithError(r.error().text.c_str());
    }
}
BENCHMARK(BM_WriteConfigFile);

void BM_WriteHistory200(benchmark::State& state) {
    const auto list = history_of(200);
    const auto path = dir() / "history.json";
    for (auto _ : state) save_history_file(path, list);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_WriteHistory200);

void BM_WriteDictionary1000(benchmark::State& state) {
    std::vector<DictEntry> list;
    for (int i = 0; i < 1000; ++i) {
        list.push_back({"slovo" + std::to_string(i), "Náhrada číslo " + std::to_string(i)});
    }
    const auto path = dir() / "dictionary.json";
    for (auto _ : state) save_dictionary_file(path, list);
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_WriteDictionary1000);

// The steady state: a full history of 200, each recording drops the oldest.
void BM_RecordHistory(benchmark::State& state) {
    AppHandle app;
    app.state = std::make_shared<PelkaState>();
    app.state->history_path = dir() / "record" / "history.json";
    app.state->history->value = history_of(200);
    for (auto _ : state) record_history(app, "Ahoj, tohle je nový diktát do historie.");
}
BENCHMARK(BM_RecordHistory);

}  // namespace
}  // namespace pelka

BENCHMARK_MAIN();
