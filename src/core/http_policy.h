// Where a request may go: the rules the HTTP client applies before it sends
// anything and at every redirect. Requests that carry a sign-in token, the
// device headers or a service key travel only over HTTPS, or over plain HTTP
// to this computer (a loopback address); redirects never carry them to
// another origin. The test hooks that point the program at stand-ins take
// only loopback addresses, by the same rule.
//
// Thread safety: pure.
#pragma once

#include <string>
#include <string_view>

#include "core/http.h"

namespace pelka {

// True when a header of the request is a credential or identifies the device
// ("authorization", "x-api-key", "cookie", "x-pelka-device-…"); names compare
// without regard to case.
bool carries_credentials(const Headers& headers);

// True for an https:// address, and for an http:// address whose host is
// "localhost", an IPv4 address in 127.0.0.0/8 or [::1]. Anything that is not a
// well-formed http(s) address is false.
bool may_carry_credentials(std::string_view url);

// True for an address of any scheme whose host is this computer ("localhost",
// an IPv4 address in 127.0.0.0/8 or [::1]) and that names no user.
bool is_loopback_address(std::string_view url);

// True for an http:// address that is_loopback_address takes.
bool is_loopback_http(std::string_view url);

// True for an https:// address.
bool is_https(std::string_view url);

// True when both addresses have the same scheme, host and port (default ports
// filled in); false when either is not a well-formed address.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace pelka
