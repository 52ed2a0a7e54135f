#pragma once

#include "link/IHandler.h"

#include <functional>
#include <memory>
#include <string>

namespace tesra {

// The handler serving a request type (exact, case-sensitive), or null for a
// type no handler serves.
std::shared_ptr<IHandler> CreateHandler(const std::string& requestType, TlsStreamPtr stream,
                                        std::shared_ptr<JsonDocument> document);

using HandlerFactory =
    std::function<std::shared_ptr<IHandler>(TlsStreamPtr, std::shared_ptr<JsonDocument>)>;

// Test seam: serves a request type of no handler of the program's own with
// handlers made by `factory`. The program never calls it.
void AddHandlerForTesting(const std::string& requestType, HandlerFactory factory);

// The request types that change the storage, refused on a read-only share.
bool IsModifyingRequest(const std::string& requestType);

// The most items ("paths") one request may name. A request with more is
// refused whole (TooManyRequests) before any of them is touched: one
// request must not hold a link, and the memory of its reply, without
// bound. Listings are not items and are not capped by this.
constexpr size_t kMaxItemsPerRequest = 10000;

// Whether the request names more items than one request may.
bool HasTooManyItems(const JsonDocument& document);

} // namespace tesra
