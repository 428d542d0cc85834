/*
 * Holds the process-wide recognition settings behind one mutex, built lazily from build-time
 * defaults on the first read. The four endpoint macros are empty strings when the build defines
 * none. A replacement keeps every earlier settings object alive in g_retired, so references handed
 * out by recognition_settings remain valid after a swap.
 */
#include "recognition/settings.h"

#include <memory>
#include <mutex>
#include <vector>

#ifndef PELKA_WHISPER_MODEL_URL
#define PELKA_WHISPER_MODEL_URL ""
#endif
#ifndef PELKA_WHISPER_MODEL_SHA256
#define PELKA_WHISPER_MODEL_SHA256 ""
#endif
#ifndef PELKA_WHISPER_ARCHIVE_URL
#define PELKA_WHISPER_ARCHIVE_URL ""
#endif
#ifndef PELKA_WHISPER_ARCHIVE_SHA256
#define PELKA_WHISPER_ARCHIVE_SHA256 ""
#endif

namespace pelka {

namespace {
std::mutex g_mutex;
std::shared_ptr<const RecognitionSettings> g_settings;
// Earlier settings stay alive: a service may still hold a reference to them.
std::vector<std::shared_ptr<const RecognitionSettings>> g_retired;
}  // namespace

// Only the endpoints are filled in; every other field keeps the struct's own defaults.
RecognitionSettings default_recognition_settings() {
    RecognitionSettings s;
    s.endpoints.model_url = PELKA_WHISPER_MODEL_URL;
    s.endpoints.model_sha256 = PELKA_WHISPER_MODEL_SHA256;
    s.endpoints.archive_url = PELKA_WHISPER_ARCHIVE_URL;
    s.endpoints.archive_sha256 = PELKA_WHISPER_ARCHIVE_SHA256;
    return s;
}

// The reference outlives the lock; the object stays alive because every replaced one is kept in
// g_retired.
const RecognitionSettings& recognition_settings() {
    std::lock_guard lk(g_mutex);
    if (!g_settings)
        g_settings = std::make_shared<const RecognitionSettings>(default_recognition_settings());
    return *g_settings;
}

// Each call adds the previous object to g_retired before installing the new one.
void set_recognition_settings(RecognitionSettings s) {
    std::lock_guard lk(g_mutex);
    if (g_settings) g_retired.push_back(g_settings);
    g_settings = std::make_shared<const RecognitionSettings>(std::move(s));
}

}  // namespace pelka
