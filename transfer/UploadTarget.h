#pragma once

#include "link/StatusCode.h"
#include "link/StorageContext.h"
#include "platform/FileDescriptor.h"

#include <string>

namespace tesra {

// Where an upload of `requestPath` is staged: the temporary folder joined
// with the digest of the request's scope and path, so that uploads made
// through different shares, or by the owner, never meet. This is also the
// upload's key among the open transfers.
std::string UploadTemporaryFile(const StorageContext& context, const std::string& requestPath);

// Opens (creating it when missing) an upload's temporary file for writing,
// reached without following any link.
StatusCode OpenUploadFile(const StorageContext& context, const std::string& temporary,
                          FileDescriptor& out);
// Removes an upload's temporary file; OK when there is none.
StatusCode RemoveUploadFile(const StorageContext& context, const std::string& temporary);

// The target must lie inside the root (checked through its nearest
// existing ancestor) and must not be the root itself.
StatusCode CheckUploadTarget(const std::string& root, const std::string& target);
// The check, then the folders above the target made beneath the root.
StatusCode PrepareUploadTarget(const StorageContext& context, const std::string& target);

// Moves a complete temporary file to its target, which is checked and
// resolved beneath the context's root again now: a target that has come to lead
// outside meanwhile is refused. An existing target is replaced with
// overwrite, otherwise the first free copy name is taken. `target` comes
// back as the place the file now is.
StatusCode PlaceReceivedFile(const StorageContext& context, const std::string& temporary,
                             std::string& target, bool overwrite);

} // namespace tesra
