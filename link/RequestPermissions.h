#pragma once

#include "link/StatusCode.h"

#include <optional>

namespace tesra {

// Who sent a request: the owner's own clients, or a visitor of a share
// (anyone the owner handed the share's link to).
enum class Sender { Owner, WritableShare, ReadOnlyShare };

// Who may send a request type. The owner may send every type the program
// serves; visitors only what the type's row grants.
enum class Senders {
    Owner,         // the owner alone
    AnyShare,      // visitors of any share as well
    WritableShare, // visitors of a writable share as well
};

struct Refusal {
    StatusCode status;
    const char* description;
};

// The refusal a sender gets for a type that `senders` may send, none when
// it may send it.
std::optional<Refusal> RefusalOf(Senders senders, Sender sender);

} // namespace tesra
