// "503 Service Unavailable": a status as the error texts of the services show it.
#pragma once

#include <string>

namespace pelka {

// The number, a blank and the standard reason phrase ("<unknown status code>"
// for a code without one).
std::string status_text(long status);

}  // namespace pelka
