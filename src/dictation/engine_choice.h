// Which recogniser hears a dictation (the `asr` setting and the keys at hand),
// the temporary streaming key from the backend, and the fall-backs between them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/result.h"
#include "core/config.h"
#include "core/state.h"
#include "core/stores.h"

namespace pelka {

enum class EngineRoad { Streaming, Offline, Batch };

// Exact comparison: "soniox" and "groq" stream, "local" is offline, anything else batch.
EngineRoad engine_road(const std::string& asr);

// The last temporary key and when it was fetched. It belongs to the sign-in it
// was fetched with: a lookup under any other stored token empties it, so a key
// never outlives a sign-out or a change of account.
class EphemeralKeyCache {
  public:
    using Clock = std::chrono::steady_clock;
    std::optional<std::string> lookup(const std::string& token, Clock::time_point now,
                                      std::chrono::milliseconds ttl);
    void store(std::string key, const std::string& token, Clock::time_point fetched);
    void clear();

  private:
    std::mutex mutex_;
    std::string key_;
    std::string token_;
    Clock::time_point fetched_{};
};

extern EphemeralKeyCache EPHEMERAL_KEY_CACHE;

// A cached key younger than the reuse limit, else POST /api/pelka/ephemeral.
Result<std::string> fetch_ephemeral_key(const Config& cfg);

// What recognition made of a take: the text to insert, and the failure to show.
// Both come together when a stream failed after the service had already given
// final words: those words are the user's speech and are inserted, and the
// failure is still shown.
struct Recognition {
    std::string text;
    std::optional<Error> failure;
};

// The take of one dictation as a transcript or a failure. Blocking; returns once
// the take has ended and been recognised. Whatever the streaming service does,
// the take stays whole until the key goes up: a stream that fails (or ends
// before the take does) is followed, with a temporary key, by batch recognition
// of the whole take, and with the user's own key by keeping the whole take in
// "failed" and showing the stream's own failure (invalid key, billing, network,
// server), beside any final words it gave before failing. An offline take the
// engine could not recognise is kept there too (class "offline" when the engine
// or its model is missing, else "saved").
Recognition recognize_dictation(const AppHandle& app, const Config& cfg,
                                const CaptureFormat& format, Receiver<SampleBlock> samples,
                                const std::vector<DictEntry>& dictionary);

// Why a stream that answered text still counts as failed: it ended before the take did.
inline constexpr std::string_view kStreamEndedEarly =
    "ASRCODE:net: Soniox skončil před koncem nahrávky";

// Less than this many samples is less than 0.3 s at `rate`.
uint64_t min_take_samples(uint32_t rate);

}  // namespace pelka
