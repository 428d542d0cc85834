// Per-user protection of stored secrets: what only this user account can read back.
// Linux: a random key kept in the Secret Service (or a 0600 key file where none
// answers), values sealed with libsodium. Thread safety: both calls may run on any thread.
#pragma once

#include <string>

#include "base/result.h"

namespace pelka::platform {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    virtual Result<std::string> protect(const std::string& plain) = 0;
    virtual Result<std::string> unprotect(const std::string& sealed) = 0;
};

}  // namespace pelka::platform
