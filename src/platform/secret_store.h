// Per-user protection of stored secrets: what only this user account can read back.
// Linux: a random key kept in the Secret Service (or a 0600 key file where none
// answers), values sealed with libsodium. Thread safety: every call may run on any thread.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace pelka::platform {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // Seals `plain`; fails rather than answer anything that is not sealed.
    virtual Result<std::string> protect(const std::string& plain) = 0;
    // Opens what `protect` sealed. A failure of kind ErrorKind::Unavailable
    // means the key that may open it is not at hand yet (the keyring has not
    // answered, is locked or failed): the store keeps asking in the background
    // and tells the handler of `on_key_arrived` once a key arrives. Any other
    // failure means no key of this user opens it.
    virtual Result<std::string> unprotect(const std::string& sealed) = 0;
    // `handler` runs each time a key arrives after `unprotect` answered
    // Unavailable, on a thread of the store's; when one arrived before the
    // handler was set, at once on the caller's thread. A new handler replaces
    // the old one; an empty one removes it.
    virtual void on_key_arrived(std::function<void()> handler) = 0;
};

}  // namespace pelka::platform
