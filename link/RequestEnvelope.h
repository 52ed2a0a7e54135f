#pragma once

#include "link/JsonDocument.h"

#include <cstddef>
#include <optional>
#include <string>

namespace tesra {

// The longest share identifier the program takes or stores.
constexpr size_t kMaxShareIdBytes = 256;

// Whether `id` can be a share's identifier: non-empty, at most
// kMaxShareIdBytes, without a zero character.
bool IsShareIdShape(const std::string& id);

// A share identifier a request names in `member` ("shareId"): a string or
// a 32-bit integer (taken in decimal), of a share identifier's shape. False
// when absent, empty, or of another shape.
bool ReadShareId(const JsonDocument& request, const char* member, std::string& id);

// The share a request is made through ("sharedOperationId"): none when the
// member is absent. False when it is present in any other form than a
// share identifier's (a string of the right shape): such a request is
// refused whole, never served as the owner's or under a cut identifier.
bool ReadSharedOperationId(const JsonDocument& request, std::optional<std::string>& shareId);

} // namespace tesra
