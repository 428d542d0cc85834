#include "shell/updater/update_address.h"

#include <cctype>

namespace pelka::updater {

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

bool is_loopback_http(std::string_view url) {
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    std::string_view rest = url.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;  // no user part tricks
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view tail = host.substr(close + 1);
        if (!tail.empty() && tail.front() != ':') return false;
        return host.substr(0, close + 1) == "[::1]";
    }
    host = host.substr(0, host.find(':'));
    if (host == "localhost") return true;
    // 127.x.y.z written as four decimal parts.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    size_t start = 0;
    while (start <= host.size()) {
        size_t dot = host.find('.', start);
        std::string_view p =
            host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
        if (p.empty() || p.size() > 3) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

Result<void> check_fetch_address(std::string_view url, bool allow_loopback_http) {
    constexpr std::string_view https = "https://";
    bool is_https = url.size() > https.size();
    for (size_t i = 0; is_https && i < https.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != https[i]) is_https = false;
    if (is_https) return ok();
    if (allow_loopback_http && is_loopback_http(url)) return ok();
    return Error("updates are fetched over HTTPS only: " + std::string(url.substr(0, 200)));
}

std::string package_file_name(std::string_view version, std::string_view arch) {
    return "pelka-" + std::string(version) + "-linux-" + std::string(arch) + ".tar.gz";
}

}  // namespace pelka::updater
