// Semantic versions ("1.2.3", "1.2.3-beta.2+build.5"; a leading "v" is ignored)
// and their precedence, so the updater offers only what is newer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pelka::updater {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre;  // pre-release identifiers; empty: a release
    std::string build;             // build metadata; plays no part in precedence

    // "MAJOR.MINOR.PATCH[-PRE][+BUILD]" without the "v".
    std::string text() const;
};

// Strict SemVer 2.0: numbers without leading zeros, identifiers of [0-9A-Za-z-],
// no empty identifier.
Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pelka::updater
