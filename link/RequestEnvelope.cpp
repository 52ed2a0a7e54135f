/*
 * Reads share identifiers out of requests; both readers let IsShareIdShape decide last.
 */
#include "link/RequestEnvelope.h"

namespace tesra {

bool IsShareIdShape(const std::string& id) {
    return !id.empty() && id.size() <= kMaxShareIdBytes && id.find('\0') == std::string::npos;
}

// On false, `id` may still hold the text that failed the check.
bool ReadShareId(const JsonDocument& request, const char* member, std::string& id) {
    const JsonValue* value = request.FindMember(member);
    id = value != nullptr && value->IsString() ? request.GetWholeString(member)
                                               : request.GetString(member);
    return IsShareIdShape(id);
}

bool ReadSharedOperationId(const JsonDocument& request, std::optional<std::string>& shareId) {
    shareId.reset();
    const JsonValue* value = request.FindMember("sharedOperationId");
    if (value == nullptr) return true;
    if (!value->IsString()) return false;
    // Copied with its explicit length: read as a plain C string, "ab\0c" would be cut to "ab" and
    // pass the check.
    std::string id(value->GetString(), value->GetStringLength());
    if (!IsShareIdShape(id)) return false;
    shareId = std::move(id);
    return true;
}

} // namespace tesra
