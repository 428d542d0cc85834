// A secret store for tests: reversible, visibly not the plain text, and it
// refuses anything it did not seal itself. `fail_protect` makes protect fail.
// `keyring` plays the three answers a real keyring gives to opening: the key
// is there, it is not there yet (until `key_arrives`), or it can never open
// what it is given.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/secret_store.h"

namespace pelka::platform {

class FakeSecretStore : public SecretStore {
  public:
    enum class Keyring { Answers, Late, CannotOpen };

    Result<std::string> protect(const std::string& plain) override;
    Result<std::string> unprotect(const std::string& sealed) override;
    void on_key_arrived(std::function<void()> handler) override;

    // A late keyring answers from now on; the handler hears of it when an
    // opening was refused meanwhile.
    void key_arrives();

    std::atomic<Keyring> keyring{Keyring::Answers};
    std::atomic<bool> fail_protect{false};
    std::atomic<int> protect_calls{0};
    std::atomic<int> unprotect_calls{0};

  private:
    std::mutex m_;
    std::function<void()> handler_;
    bool refused_ = false;  // an opening was answered "not yet"
    bool unseen_ = false;   // a key arrived with nobody to tell
};

}  // namespace pelka::platform
