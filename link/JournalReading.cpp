/*
 * Picks out of requests and replies the paths and the status meant for the journal. A request
 * yields the paths of its items or, failing those, its top-level one. A reply yields a single
 * status, read either from the parsed document or by searching its text. Absent members and
 * members of another type give empty results, not errors.
 */
#include "link/JournalReading.h"

namespace tesra {

namespace {

std::string StringMember(const JsonValue& object, const char* name) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString()) return {};
    // The explicit length keeps zero characters inside the string.
    return {member->value.GetString(), member->value.GetStringLength()};
}

// "path", or "path → destinationPath"; empty when it names none.
std::string PathOf(const JsonValue& object) {
    std::string path = StringMember(object, "path");
    const std::string destination = StringMember(object, "destinationPath");
    if (!destination.empty()) path += " → " + destination;
    return path;
}

} // namespace

std::vector<std::string> RequestPathsOf(const JsonDocument& request) {
    std::vector<std::string> paths;
    if (!request.IsObject()) return paths;
    if (const JsonValue* items = request.FindMember("paths"); items && items->IsArray()) {
        for (const JsonValue& item : items->GetArray()) {
            if (!item.IsObject()) continue;
            std::string path = PathOf(item);
            if (!path.empty()) paths.push_back(std::move(path));
        }
    }
    // Also reached when "paths" is an array but none of its items named a path.
    if (paths.empty()) {
        std::string path = PathOf(request.Root());
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

std::string ReplyStatusOf(const JsonDocument& reply) {
    if (!reply.IsObject()) return {};
    const std::string status = StringMember(reply.Root(), "status");
    // A missing status returns here too, as an empty string, so items are looked at only under an
    // "OK" reply.
    if (status != "OK") return status;
    if (const JsonValue* items = reply.FindMember("paths"); items && items->IsArray()) {
        for (const JsonValue& item : items->GetArray()) {
            if (!item.IsObject()) continue;
            const std::string itemStatus = StringMember(item, "status");
            if (!itemStatus.empty() && itemStatus != "OK") return itemStatus;
        }
    }
    return status;
}

std::string ReplyStatusOfText(const std::string& reply) {
    static const std::string kMember = "\"status\":\"";
    std::string found;
    // Each search resumes behind the last match. With "OK" at the top and "NotFound" in an item,
    // the first match sets `found` and the second is returned. Only text without a space after the
    // colon matches.
    for (size_t at = reply.find(kMember); at != std::string::npos;
         at = reply.find(kMember, at + kMember.size())) {
        const size_t begin = at + kMember.size();
        const size_t end = reply.find('"', begin);
        // A value with no closing quote is ignored, and what was found before it stands.
        if (end == std::string::npos) break;
        std::string status = reply.substr(begin, end - begin);
        if (status != "OK") return status;
        found = std::move(status);
    }
    return found;
}

} // namespace tesra
