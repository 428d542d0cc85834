/*
 * Gathers a whole take from the sample channel while sending the overlay a level reading on each
 * tick, then transcribes the collected samples in one batch at the capture format's rate.
 * collect_with_level alternates between emitting the level of the samples seen since the previous
 * tick and waiting for the next block until that tick is due, and it ends once every sender of the
 * channel is gone.
 */
#include "dictation/capture_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/events.h"
#include "dictation/dictation_timings.h"
#include "dictation/overlay_status.h"
#include "recognition/batch_transcribe.h"

namespace pelka {

double tick_level(double sum_of_squares, uint64_t count) {
    if (count == 0) return 0.0;
    // For example, 1000 samples with a sum of squares of 10 give an RMS of 0.1 and a level of
    // 0.35; any RMS above about 0.286 reaches the cap of 1.
    return std::min(1.0, 3.5 * std::sqrt(sum_of_squares / static_cast<double>(count)));
}

std::vector<int16_t> collect_with_level(const AppHandle& app, Receiver<SampleBlock> samples) {
    using clock = std::chrono::steady_clock;
    const auto tick = dictation_timings().level_tick;
    std::vector<int16_t> all;
    double sum = 0.0;
    uint64_t count = 0;
    auto next_tick = clock::now();
    for (;;) {
        const auto now = clock::now();
        if (now >= next_tick) {
            (void)emit_level(app, tick_level(sum, count));
            sum = 0.0;
            count = 0;
            next_tick += tick;
            if (next_tick < now) next_tick = now + tick;  // a slow consumer skips ticks
            continue;
        }
        bool timed_out = false;
        // The millisecond cast truncates, so one extra millisecond keeps the wait from ending just
        // short of the tick.
        auto block = samples.recv_for(
            std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now) +
                std::chrono::milliseconds(1),
            &timed_out);
        if (!block) {
            if (timed_out) continue;
            break;  // every sender gone: the take has ended
        }
        for (int16_t s : *block) {
            const double v = s / 32768.0;
            sum += v * v;
        }
        count += block->size();
        all.insert(all.end(), block->begin(), block->end());
    }
    return all;
}

Result<std::string> capture_with_level(const CaptureFormat& format, const AppHandle& app,
                                       Receiver<SampleBlock> samples, const Config& cfg,
                                       const std::vector<DictEntry>& dictionary) {
    std::vector<int16_t> take = collect_with_level(app, std::move(samples));
    return transcribe_batch(app, take, format.sample_rate, cfg, dictionary,
                            [&app](std::string_view code) { show_error(app, code); });
}

}  // namespace pelka
