/*
 * Builds the addresses the updater uses: the compiler's target architecture, endpoint templates
 * filled by text substitution, a test base placed in front of the endpoint's "/api/" path, and the
 * package file name. check_fetch_address accepts only HTTPS URLs, or loopback HTTP when that is
 * allowed.
 */
#include "shell/updater/update_address.h"

#include "core/http_policy.h"

namespace pelka::updater {

// The architecture is chosen at compile time from the compiler's target macros, and any other
// target gets "unknown".
std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // The search restarts after the inserted text, so a value that itself contains the placeholder
    // is not expanded again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
    std::string s(endpoint);
    replace_all(s, "{{target}}", target);
    replace_all(s, "{{arch}}", arch);
    replace_all(s, "{{current_version}}", current_version);
    return s;
}

std::string with_base(std::string_view endpoint, std::string_view base) {
    if (base.empty()) return std::string(endpoint);
    size_t api = endpoint.find("/api/");
    std::string b(base);
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + std::string(api == std::string_view::npos ? endpoint : endpoint.substr(api));
}

Result<void> check_fetch_address(std::string_view url, bool allow_loopback_http) {
    if (is_https(url)) return ok();
    if (allow_loopback_http && is_loopback_http(url)) return ok();
    // The URL echoed in the error is cut to 200 characters.
    return Error("updates are fetched over HTTPS only: " + std::string(url.substr(0, 200)));
}

std::string package_file_name(std::string_view version, std::string_view arch) {
    return "pelka-" + std::string(version) + "-linux-" + std::string(arch) + ".tar.gz";
}

}  // namespace pelka::updater
