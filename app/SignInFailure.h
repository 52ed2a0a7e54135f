#pragma once

#include "link/ServiceTrouble.h"
#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Why a sign-in did not succeed, in a sentence for a person: a refused
// account, a service that cannot be reached, a failing proxy, a refused
// certificate, an answer that cannot be read. No internal names.
std::string SignInFailureText(StatusCode status, ServiceTrouble trouble, const std::string& detail);

} // namespace tesra
