// Secrets of config.json that could not be opened when it was read, because
// the keyring had not answered yet: once the keyring answers they are opened,
// put in place and announced, so the keys and the sign-in come back without a
// restart.
//
// Thread safety: callable from any thread; takes the Config lock only to copy
// and to put the opened values in place, never while opening.
#pragma once

#include "core/state.h"

namespace pelka {

struct OpenedSecrets {
    bool any = false;      // at least one field took its opened value
    bool sign_in = false;  // `auth_token` did
};

// Opens each kept sealed text of the shared record that the secret store can
// open now and puts it in place, but only while that field's kept text is
// still the one opened and the field is still blank: a new value or a sign-out
// that came meanwhile wins.
OpenedSecrets open_unopened_secrets(const AppHandle& app);

// open_unopened_secrets; then, when anything opened, "pelka://config" with the
// accent and, when the sign-in came back, "pelka://auth" with its e-mail.
void reopen_secrets_and_tell(const AppHandle& app);

// From now on, each time the secret store reports a key that arrived late,
// reopen_secrets_and_tell runs (at once when one arrived already).
void reopen_secrets_when_keys_arrive(const AppHandle& app);

}  // namespace pelka
