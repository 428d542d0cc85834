// The update server's release record: "version", "notes", "pub_date", and the
// package's "url" and "signature" at the top or under "platforms" →
// "linux-<arch>". Read through the record layer.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "shell/updater/semver.h"

namespace pelka::updater {

struct ReleaseRecord {
    std::string version;
    std::string notes;     // empty when absent or null
    std::string pub_date;  // empty when absent or null
    std::string url;
    std::string signature;
    json::Value platforms;  // null when absent
};

// The package of one platform under "platforms".
struct PlatformEntry {
    std::string url;
    std::string signature;
};

const json::Record<ReleaseRecord>& release_record();
const json::Record<PlatformEntry>& platform_entry_record();

// What the updater offers: the version and the package of this platform.
struct Release {
    SemVer version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
};

// Reads the record's text and picks the package of `platform` ("linux-x86_64"):
// the platform's own entry when there is one (both members from it), else
// the top-level members. A
// record without a url or a signature fails, and so does a version that is not
// a semantic version.
Result<Release> read_release(std::string_view body, std::string_view platform);

// Whether a release is offered to an installation that runs `running`: only a
// newer version (a server must not roll the program back), and a pre-release
// only where a pre-release runs already (who installed a release wants releases).
bool is_offered(const SemVer& release, const SemVer& running);

// The platform key the update server uses for this build: "linux-" + arch.
std::string platform_key(std::string_view arch);

}  // namespace pelka::updater
