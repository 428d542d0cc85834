// The key events this process injects, so that its own key source can leave them
// out: the injector announces each event before sending it, the listener takes
// matching events off the front. Entries that were never seen expire, so a lost
// event cannot hide a real key for long.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

namespace pelka::platform::x11 {

class SyntheticKeys {
  public:
    static constexpr std::chrono::milliseconds kExpiry{1000};

    explicit SyntheticKeys(std::chrono::milliseconds expiry = kExpiry) : expiry_(expiry) {}
    void expect(int keycode, bool pressed);
    // True (and the entry is used up) when the event is one this process sent.
    bool consume(int keycode, bool pressed);

  private:
    struct Entry {
        int keycode;
        bool pressed;
        std::chrono::steady_clock::time_point expires;
    };
    std::chrono::milliseconds expiry_;
    std::mutex m_;
    std::deque<Entry> pending_;
};

}  // namespace pelka::platform::x11
