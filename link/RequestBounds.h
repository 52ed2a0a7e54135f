#pragma once

#include "link/JsonDocument.h"

#include <cstddef>

namespace tesra {

// The most items ("paths") one request may name. A request with more is
// refused whole (TooManyRequests) before any of them is touched: one
// request must not hold a link, and the memory of its reply, without
// bound. Listings are not items and are not capped by this.
constexpr size_t kMaxItemsPerRequest = 10000;

// Whether the request names more items than one request may.
bool HasTooManyItems(const JsonDocument& document);

} // namespace tesra
