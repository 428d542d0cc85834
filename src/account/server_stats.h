// The account's lifetime statistics from the backend, with the last good reply
// kept in Config (`last_server_stats`) so that the figures survive an outage.
//
// Thread safety: callable from any thread; Config is locked briefly, never
// across the request or the file write.
#pragma once

#include "base/json.h"
#include "core/state.h"

namespace pelka {

// The fresh reply (cached, and written when it differs from the cache), the
// cached value when the server gives nothing usable, or null when no one is
// signed in. A failing server is logged once per streak of failed fetches.
json::Value fetch_server_stats(const AppHandle& app);

}  // namespace pelka
