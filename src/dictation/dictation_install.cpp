#include "dictation/dictation_install.h"

#include <cstdlib>

#include "dictation/autolearn.h"
#include "dictation/dictation_session.h"
#include "recognition/settings.h"

namespace pelka {
namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

void install_dictation(platform::FocusedText* focused_text) {
    install_dictation_session();
    set_focused_text_reader(focused_text);
    const char* stream = env_value("PELKA_TEST_STREAM_URL");
    const char* groq = env_value("PELKA_TEST_GROQ_BASE");
    if (stream || groq) {
        RecognitionSettings s = recognition_settings();
        if (stream) s.endpoints.stream_url = stream;
        if (groq) s.endpoints.groq_base = groq;
        set_recognition_settings(s);
    }
}

}  // namespace pelka
