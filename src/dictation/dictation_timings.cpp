/*
 * Holds the one process-wide DictationTimings under a mutex; set_dictation_timings overwrites it
 * whole and dictation_timings returns a reference to it.
 */
#include "dictation/dictation_timings.h"

#include <mutex>

namespace pelka {
namespace {

std::mutex g_mutex;
DictationTimings g_timings;

}  // namespace

const DictationTimings& dictation_timings() {
    std::lock_guard lk(g_mutex);
    return g_timings;
}

void set_dictation_timings(DictationTimings t) {
    std::lock_guard lk(g_mutex);
    g_timings = t;
}

}  // namespace pelka
