/*
 * Parses semantic version text into a SemVer, prints it back and orders two versions. Parsing
 * first peels off the build part after the first "+", then the pre-release after the first "-" of
 * what remains. Finally it needs exactly three dotted numbers, and every piece is validated before
 * it is stored. compare_semver follows SemVer 2.0 precedence and ignores build metadata.
 */
#include "shell/updater/semver.h"

#include <limits>

namespace pelka::updater {

namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Rejects empty text, non-digits and leading zeros ("0" passes, "01" does not). Before each step
// it checks that v*10+d still fits, so "18446744073709551615" parses and one more fails.
Result<uint64_t> number(std::string_view s, std::string_view whole) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0'))
        return Error(ErrorKind::Parse, "not a semantic version: " + std::string(whole));
    uint64_t v = 0;
    for (char c : s) {
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10)
            return Error(ErrorKind::Parse, "version number too large: " + std::string(whole));
        v = v * 10 + d;
    }
    return v;
}

// Keeps empty pieces: "1..2" gives "1", "", "2", and "" gives one empty piece. Callers therefore
// reject empty identifiers by checking each piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return out;
        start = at + 1;
    }
}

}  // namespace

std::string SemVer::text() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // The first pre-release identifier follows "-" and the rest follow "."; the build part follows
    // "+". A leading "v" dropped during parsing is not restored.
    for (size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
    if (!build.empty()) s += "+" + build;
    return s;
}

Result<SemVer> parse_semver(std::string_view text) {
    const std::string_view whole = text;
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    SemVer v;
    // The build part is taken first so that a "-" inside it, as in "1.0.0+exp-7", is not mistaken
    // for a pre-release.
    if (size_t plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto id : split(build, '.'))
            if (!is_identifier(id))
                return Error(ErrorKind::Parse, "not a semantic version: " + std::string(whole));
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // Numeric pre-release identifiers may not have leading zeros ("01" fails), but build
            // identifiers may.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0'))
                return Error(ErrorKind::Parse, "not a semantic version: " + std::string(whole));
            v.pre.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3)
        return Error(ErrorKind::Parse, "not a semantic version: " + std::string(whole));
    uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < 3; ++i) {
        auto n = number(core[i], whole);
        if (!n) return n.take_error();
        *parts[i] = *n;
    }
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    auto cmp = [](uint64_t x, uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release follows every pre-release of the same version.
    if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto& x = a.pre[i];
        const auto& y = b.pre[i];
        bool xn = is_digits(x), yn = is_digits(y);
        if (xn && yn) {
            // Equal-length digit strings without leading zeros compare as text.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers come first
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // When all shared identifiers are equal, the longer list follows, so "alpha" precedes
    // "alpha.1".
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace pelka::updater
