#pragma once

#include "link/JsonDocument.h"

#include <string>
#include <vector>

namespace tesra {

// What the activity journal reads of a request and of its reply.

// The paths a request names, as it names them: "path", each item of
// "paths", and a destination after an arrow ("a → b").
std::vector<std::string> RequestPathsOf(const JsonDocument& request);

// A reply's status: its own, or for a reply of many paths that is "OK"
// itself, the first item's status that is not; empty when it has none.
std::string ReplyStatusOf(const JsonDocument& reply);

} // namespace tesra
