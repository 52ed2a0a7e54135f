/*
 * Decides by elimination whether a sender may use a request type: the owner passes first,
 * owner-only types then refuse every visitor, and writable-share types refuse only visitors of
 * read-only shares.
 */
#include "link/RequestPermissions.h"

namespace tesra {

namespace {

constexpr Refusal kReadOnly{StatusCode::ReadOnly,
                            "Cannot modify read-only shared files or directories"};
constexpr Refusal kNotThroughAShare{StatusCode::Unsupported, "Not served through a share"};

} // namespace

std::optional<Refusal> RefusalOf(Senders senders, Sender sender) {
    if (sender == Sender::Owner) return std::nullopt;
    if (senders == Senders::Owner) return kNotThroughAShare;
    if (senders == Senders::WritableShare && sender == Sender::ReadOnlyShare) return kReadOnly;
    return std::nullopt;
}

} // namespace tesra
