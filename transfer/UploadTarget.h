#pragma once

#include "link/StatusCode.h"

#include <string>

namespace tesra {

// Where an upload of `requestPath` is staged: the temporary folder joined
// with the digest of the request path.
std::string UploadTemporaryFile(const std::string& requestPath);

// The target must lie inside the root (checked through its nearest
// existing ancestor) and must not be the root itself.
StatusCode CheckUploadTarget(const std::string& root, const std::string& target);

// Moves a complete temporary file to its target: an existing target is
// replaced with overwrite, otherwise the first free copy name is taken.
// `target` comes back as the place the file now is.
StatusCode PlaceReceivedFile(const std::string& temporary, std::string& target, bool overwrite);

} // namespace tesra
