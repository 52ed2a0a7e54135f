/*
 * Answers a listing request by passing the filter and recursion flag to ListInRoot, then writing
 * either a bare status or a document holding the count and one item per entry.
 */
#include "files/HandlerList.h"

#include "app/Logging.h"
#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"

namespace tesra {

void HandlerList::Start() {
    const std::string filter = Document().GetString("filter");
    const bool recursive = Document().GetBool("recursive");
    Listing entries;
    const StatusCode status =
        ListInRoot(GetRoot(), JoinPath(GetRoot(), GetRequestPath()), recursive, filter, entries);
    if (status != StatusCode::OK) {
        LOG(error) << "HandlerList: " << StatusCodeName(status);
        WriteStatus(status);
        return;
    }
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", "OK");
    // The count travels as text, not as a JSON number.
    reply.AddMember("pathCount", std::to_string(entries.size()));
    JsonValue paths(rapidjson::kArrayType);
    paths.Reserve(static_cast<rapidjson::SizeType>(entries.size()), reply.Allocator());
    for (const auto& entry : entries) {
        // PushBack moves the value out and leaves it null, so each entry starts with its own item.
        JsonValue item;
        entry.second.ToJson(item, reply.Allocator());
        paths.PushBack(item, reply.Allocator());
    }
    reply.AddMember("paths", paths);
    WriteDocument(reply);
}

} // namespace tesra
