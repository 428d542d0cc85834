#include "recognition/engine_search.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "recognition/offline_engine.h"

namespace pelka {

namespace fs = std::filesystem;

namespace {

// `p` is `folder` or lies below it; both already made absolute and canonical.
bool inside(const fs::path& p, const fs::path& folder) {
    auto pi = p.begin();
    for (const auto& part : folder) {
        if (part.empty()) continue;  // a trailing separator
        if (pi == p.end() || *pi != part) return false;
        ++pi;
    }
    return true;
}

fs::path canonical_or_normal(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
}

std::optional<fs::path> expand_home(const std::string& dir) {
    if (dir.rfind("~/", 0) != 0) return fs::path(dir);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return std::nullopt;
    return fs::path(home) / dir.substr(2);
}

bool runnable(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_system_whisper_cli(const RecognitionSettings& s) {
    std::vector<fs::path> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        while (true) {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // An empty entry means the working directory; like any relative entry,
            // it would let whoever chose the folder choose the program.
            if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only what the user downloaded lives in the data folder, never a program to run.
    const fs::path data = canonical_or_normal(data_dir());
    std::erase_if(dirs, [&](const fs::path& d) { return inside(canonical_or_normal(d), data); });
    for (const auto& d : s.endpoints.engine_install_dirs)
        if (auto p = expand_home(d); p && p->is_absolute()) dirs.push_back(*p);

    for (const auto& d : dirs) {
        const fs::path candidate = d / kEngineExeName;
        if (runnable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<OfflineEngine> find_offline_engine(const RecognitionSettings& s) {
    std::error_code ec;
    const fs::path own = local_engine_exe_path();
    if (fs::exists(own, ec)) return OfflineEngine{own, false};
    if (!s.endpoints.archive_url.empty()) return std::nullopt;
    if (auto system = find_system_whisper_cli(s)) return OfflineEngine{*system, true};
    return std::nullopt;
}

std::string install_dirs_text(const RecognitionSettings& s) {
    std::string out;
    for (const auto& d : s.endpoints.engine_install_dirs) {
        if (!out.empty()) out += ", ";
        out += d;
    }
    return out;
}

}  // namespace pelka
