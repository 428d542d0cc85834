/*
 * Keeps a mutex-guarded queue of announced key events, each stamped with its expiry time.
 */
#include "platform/linux/synthetic_keys.h"

namespace pelka::platform::x11 {

void SyntheticKeys::expect(int keycode, bool pressed) {
    std::lock_guard lk(m_);
    pending_.push_back({keycode, pressed, std::chrono::steady_clock::now() + expiry_});
}

bool SyntheticKeys::consume(int keycode, bool pressed) {
    std::lock_guard lk(m_);
    auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && pending_.front().expires < now) pending_.pop_front();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->keycode == keycode && it->pressed == pressed) {
            pending_.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace pelka::platform::x11
