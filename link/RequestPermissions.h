#pragma once

#include "link/StatusCode.h"

#include <optional>
#include <string>

namespace tesra {

// Who sent a request: the owner's own clients, or a visitor of a share
// (anyone the owner handed the share's link to).
enum class Sender { Owner, WritableShare, ReadOnlyShare };

struct Refusal {
    StatusCode status;
    const char* description;
};

// The requests the link serves itself ("SignIn", "SignOut",
// "VisualOperation"): they act on the program and its user, not on files.
bool IsLinkRequest(const std::string& requestType);

// Who may send what, in one table (docs/RELIABILITY.md shows it): the
// refusal a sender gets for a request type, none when it may send it. The
// owner may send every type the program serves; a visitor only the types
// the table grants, and no type the table does not name.
std::optional<Refusal> RefusalOf(const std::string& requestType, Sender sender);

} // namespace tesra
