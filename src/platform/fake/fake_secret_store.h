// A secret store for tests: reversible, visibly not the plain text, and it
// refuses anything it did not seal itself. `fail_protect` makes protect fail.
#pragma once

#include <atomic>

#include "platform/secret_store.h"

namespace pelka::platform {

class FakeSecretStore : public SecretStore {
  public:
    Result<std::string> protect(const std::string& plain) override;
    Result<std::string> unprotect(const std::string& sealed) override;

    std::atomic<bool> fail_protect{false};
};

}  // namespace pelka::platform
