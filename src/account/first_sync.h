// The first sync with a freshly signed-in account: the local statistics seeded
// on the server once, then the dictionary and the snippets merged both ways
// (server entries missing locally are appended; the merged list is stored,
// announced and uploaded). A server list that cannot be had skips that list.
//
// Thread safety: callable from any thread, also overlapping itself; the locks of
// PelkaState are taken one at a time (Config before a list), never across a request.
#pragma once

#include <cstdint>
#include <vector>

#include "base/json.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

struct StatsSeed {
    uint64_t words = 0;
    uint64_t seconds = 0;
    uint64_t dictations = 0;
};
const json::Record<StatsSeed>& stats_seed_record();
StatsSeed stats_seed(const std::vector<HistEntry>& history);

// Does nothing without a stored sign-in.
void first_sync(const AppHandle& app);

}  // namespace pelka
