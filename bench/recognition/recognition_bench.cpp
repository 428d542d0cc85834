// Recognition figures: preparing a take for upload, building the clean-up prompt,
// and the streaming session's added latency from a sample block's arrival to
// its frame on the wire (against the WebSocket stand-in on 127.0.0.1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/state.h"
#include "platform/fake/null_shell.h"
#include "platform/shell.h"
#include "recognition/cleanup_prompt.h"
#include "recognition/dictionary_terms.h"
#include "recognition/soniox_stream.h"
#include "recognition/wav.h"
#include "ws_standin.h"

namespace pelka {
namespace {

using namespace std::chrono_literals;

std::vector<int16_t> speech_like(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<int16_t>(9000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.17));
    return v;
}

// Target: well under 2 ms for 60 s of 48 kHz audio (a memory-bound pass).
void BM_ResampleAndEncode60s48k(benchmark::State& state) {
    const auto take = speech_like(60 * 48000);
    for (auto _ : state) {
        auto wav = encode_wav(resample_to_16k(take, 48000));
        benchmark::DoNotOptimize(wav.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * take.size() * 2));
}
BENCHMARK(BM_ResampleAndEncode60s48k)->Unit(benchmark::kMicrosecond);

void BM_BuildCleanupPrompt(benchmark::State& state) {
    std::vector<DictEntry> dict;
    for (int i = 0; i < 200; ++i)
        dict.push_back({"w" + std::to_string(i), " Termín " + std::to_string(i % 150)});
    for (auto _ : state) {
        auto p = build_system_prompt("extra_casual", "direct", dictionary_terms(dict));
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_BuildCleanupPrompt)->Unit(benchmark::kMicrosecond);

// Blocks of `block_ms` of audio are handed to the session in real time; for each
// block, the time from its hand-over to the arrival at the stand-in of the frame
// that carries its last sample. Target: within one 60 ms flush tick.
void BM_StreamAddedLatency(benchmark::State& state) {
    const int block_ms = static_cast<int>(state.range(0));
    const size_t block = static_cast<size_t>(48 * block_ms);
    const int blocks = 2000 / block_ms;  // two seconds of audio
    std::vector<double> latencies;
    for (auto _ : state) {
        standin::WsStandin server;
        server.on_frame([](standin::WsPeer& p, const standin::WsFrame& f) {
            if (f.kind == standin::WsFrame::Kind::Text && f.data.empty())
                p.send_text(R"({"finished":true})");
        });
        RecognitionSettings s = default_recognition_settings();
        s.endpoints.stream_url = server.url();
        platform::NullShell shell;
        AppHandle app;
        app.state = std::make_shared<PelkaState>();
        app.shell = &shell;
        Config cfg = default_config();
        cfg.soniox_key = "bench";
        CaptureFormat fmt;
        auto [tx, rx] = make_channel<SampleBlock>();
        StreamTake taken;
        std::thread session([&, rx = std::move(rx)]() mutable {
            (void)soniox_stream(cfg, fmt, app, rx, taken, s);
        });
        server.wait_until([](const auto& c) { return !c.empty() && !c[0].frames.empty(); }, 5s);

        std::vector<std::chrono::steady_clock::time_point> sent;
        const auto samples = speech_like(block * blocks);
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            std::this_thread::sleep_until(next);
            sent.push_back(std::chrono::steady_clock::now());
            tx.send(SampleBlock(samples.begin() + b * block, samples.begin() + (b + 1) * block));
            next += std::chrono::milliseconds(block_ms);
        }
        // Wait until every byte is on the wire before the input ends.
        const size_t total = samples.size() * 2;
        server.wait_until(
            [&](const auto& c) {
                size_t bytes = 0;
                for (auto& f : c[0].frames)
                    if (f.kind == standin::WsFrame::Kind::Binary) bytes += f.data.size();
                return bytes >= total;
            },
            5s);
        tx.reset();
        session.join();

        auto conns = server.connections();
        std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>>
            arrivals;  // end offset
        size_t offset = 0;
        for (auto& f : conns[0].frames)
            if (f.kind == standin::WsFrame::Kind::Binary) {
                offset += f.data.size();
                arrivals.push_back({offset, f.at});
            }
        for (int b = 0; b < blocks; ++b) {
            const size_t last_byte = (static_cast<size_t>(b) + 1) * block * 2;
            auto it = std::find_if(arrivals.begin(), arrivals.end(),
                                   [&](auto& a) { return a.first >= last_byte; });
            if (it == arrivals.end()) continue;
            latencies.push_back(
                std::chrono::duration<double, std::milli>(it->second - sent[b]).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies) sum += l;
    state.counters["mean_ms"] = latencies.empty() ? 0 : sum / latencies.size();
    state.counters["p99_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
}
BENCHMARK(BM_StreamAddedLatency)->Arg(10)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelka

BENCHMARK_MAIN();
