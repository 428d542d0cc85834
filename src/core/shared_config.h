// Writing config.json from the shared settings record. The copy is taken while
// the file's writer lock is held, so of two writers the one that copied later
// also writes later: an older copy never lands over a newer one.
//
// Thread safety: callable from any thread; never hold the Config lock around it.
#pragma once

#include "base/result.h"
#include "core/state.h"

namespace pelka {

Result<void> save_shared_config(const AppHandle& app);

}  // namespace pelka
