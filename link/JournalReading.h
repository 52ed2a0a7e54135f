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

// The same, read from a reply's text without parsing it (a reply of many
// paths may be large): the first status that is not "OK", else "OK", else
// empty. A quote inside a string is always escaped, so a `"status":"` is
// the document's own.
std::string ReplyStatusOfText(const std::string& reply);

} // namespace tesra
