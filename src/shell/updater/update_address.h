// The update server's address for this program and the rule for every address
// the updater fetches: HTTPS only, plain HTTP only to this machine and only when
// the test hook allows it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pelka::updater {

// The processor architecture as the package names spell it ("x86_64", "aarch64").
std::string_view build_arch();

// The endpoint with "{{target}}", "{{arch}}" and "{{current_version}}" filled in.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// `base` (the test hook's address) in place of everything before "/api/" of
// `endpoint`; the endpoint itself when `base` is empty.
std::string with_base(std::string_view endpoint, std::string_view base);

// Fails unless `url` is https://, or loopback http:// while `allow_loopback_http`.
Result<void> check_fetch_address(std::string_view url, bool allow_loopback_http);

// "pelka-<version>-linux-<arch>.tar.gz"
std::string package_file_name(std::string_view version, std::string_view arch);

}  // namespace pelka::updater
