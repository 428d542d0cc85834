#include "dictation/dictation_install.h"

#include <cstdlib>

#include "core/http_policy.h"
#include "dictation/autolearn.h"
#include "dictation/dictation_session.h"
#include "recognition/settings.h"
#include "test_hooks.h"

namespace pelka {
namespace {

#if PELKA_TEST_HOOKS
// Only a stand-in on this machine may take the place of a recognition service:
// the test hook must never become a way to send a user's audio elsewhere.
const char* loopback_env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && is_loopback_address(v) ? v : nullptr;
}

void point_recognition_at_standins() {
    const char* stream = loopback_env_value("PELKA_TEST_STREAM_URL");
    const char* groq = loopback_env_value("PELKA_TEST_GROQ_BASE");
    if (stream || groq) {
        RecognitionSettings s = recognition_settings();
        if (stream) s.endpoints.stream_url = stream;
        if (groq) s.endpoints.groq_base = groq;
        set_recognition_settings(s);
    }
}
#endif

}  // namespace

void install_dictation(platform::FocusedText* focused_text) {
    install_dictation_session();
    set_focused_text_reader(focused_text);
#if PELKA_TEST_HOOKS
    point_recognition_at_standins();
#endif
}

}  // namespace pelka
