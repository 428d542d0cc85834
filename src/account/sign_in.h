// Opening a sign-in session on the backend: by an e-mail link, or through the
// backend's Google page opened in the browser. Nothing is stored; the caller
// polls the session (auth_poll) with the id answered here.
//
// Thread safety: callable from any thread; Config is locked only to copy the address.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "core/state.h"

namespace pelka {

// Opens an address in the user's browser; failures are the opener's own affair.
using OpenUrl = std::function<void(const std::string& url)>;

// The session id, or the error text for the page.
Result<std::string> auth_request_magic_link(const AppHandle& app, const std::string& email);
// As above; on success the Google sign-in page of that session is opened first.
Result<std::string> auth_google_start(const AppHandle& app, const OpenUrl& open_url);

// backend_url of the shared Config, without trailing "/".
std::string shared_backend_base(const AppHandle& app);

}  // namespace pelka
