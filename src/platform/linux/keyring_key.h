// The sealing key of this program in the Secret Service (the desktop keyring,
// through libsecret): looked up, and made when a caller asks for it. Blocking
// D-Bus calls: only ever on a thread that may wait (the secret store's look-up).
#pragma once

#include <array>

#include "base/result.h"

namespace pelka::platform {

using KeyringKeyBytes = std::array<unsigned char, 32>;

struct KeyringAnswer {
    enum class Outcome {
        Found,       // the key is there
        Made,        // there was none; a new one is stored
        NoneStored,  // the keyring answered: no key of ours
        Unusable,    // something else is stored under our name; left alone
        MakeFailed,  // there was none, and storing a new one failed
        Locked,      // ours is there but stays locked (the unlock was refused or not asked)
        NoAnswer,    // no Secret Service answered, or it failed
    };
    Outcome outcome = Outcome::NoAnswer;
    KeyringKeyBytes key{};
};

// Looks our key up. `make`: store a new random key when there is none.
// `unlock`: a locked keyring is asked to unlock, which shows its prompt.
KeyringAnswer ask_keyring(bool make, bool unlock);

// Removes our key from the keyring (tests only).
Result<void> clear_keyring_key();

}  // namespace pelka::platform
