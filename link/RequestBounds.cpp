/*
 * Holds a request's "paths" array against kMaxItemsPerRequest: 10000 entries pass, 10001 do not.
 */
#include "link/RequestBounds.h"

namespace tesra {

bool HasTooManyItems(const JsonDocument& document) {
    return document.HasArray("paths") &&
           document.FindMember("paths")->GetArray().Size() > kMaxItemsPerRequest;
}

} // namespace tesra
