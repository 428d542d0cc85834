#include "dictation/dictation_install.h"

#include <cstdlib>
#include <string_view>

#include "dictation/autolearn.h"
#include "dictation/dictation_session.h"
#include "recognition/settings.h"

namespace pelka {
namespace {

// Only a stand-in on this machine may take the place of a recognition service:
// the test hook must never become a way to send a user's audio elsewhere.
const char* loopback_env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && is_loopback_url(v) ? v : nullptr;
}

}  // namespace

bool is_loopback_url(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    std::string_view rest = url.substr(scheme_end + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    if (host.starts_with("[")) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

void install_dictation(platform::FocusedText* focused_text) {
    install_dictation_session();
    set_focused_text_reader(focused_text);
    const char* stream = loopback_env_value("PELKA_TEST_STREAM_URL");
    const char* groq = loopback_env_value("PELKA_TEST_GROQ_BASE");
    if (stream || groq) {
        RecognitionSettings s = recognition_settings();
        if (stream) s.endpoints.stream_url = stream;
        if (groq) s.endpoints.groq_base = groq;
        set_recognition_settings(s);
    }
}

}  // namespace pelka
