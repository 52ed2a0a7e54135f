#pragma once

#include "link/IHandler.h"

#include <memory>
#include <string>

namespace tesra {

// The handler serving a request type (exact, case-sensitive), or null for a
// type no handler serves.
std::shared_ptr<IHandler> CreateHandler(const std::string& requestType, TlsStreamPtr stream,
                                        std::shared_ptr<JsonDocument> document);

// The request types that change the storage, refused on a read-only share.
bool IsModifyingRequest(const std::string& requestType);

} // namespace tesra
