// Recognition error classes: the class word an error carries after "ASRCODE:",
// the test whether a failed request may be sent again, and the report of an
// error with its causes for the log.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace pelka {

// "net", "auth", "server", "billing", "saved" or "offline" (the offline engine or its
// model is missing); read from the error's own text only.
std::string_view asr_error_code(const Error& e);

// True when a member of the chain is a transport failure (time-out, connect, send,
// body, decode), else when the own text holds "HTTP 5", "HTTP 429", "429" or,
// in any letter case, "rate".
bool is_transient_error(const Error& e);

// The error's text and, when it has causes, an empty line, "Caused by:" and each
// cause on an indented line of its own.
std::string error_report(const Error& e);

// An error that carries a class word: "ASRCODE:{cls}: {text}".
Error asr_error(std::string_view cls, std::string_view text);

}  // namespace pelka
