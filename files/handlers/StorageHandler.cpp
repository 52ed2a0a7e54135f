/*
 * Turns a request's JSON into the keyed items its handler works through, and those same items,
 * once updated in place, into the text of the reply.
 */
#include "files/handlers/StorageHandler.h"

#include "files/StoragePath.h"
#include "link/Frame.h"

namespace tesra {

StorageHandler::StorageHandler(FrameChannelPtr channel, std::shared_ptr<JsonDocument> document)
    : IHandler(std::move(channel), std::move(document)) {
    // Set before BuildObjects runs, which keys its fallback item by this path.
    requestPath_ = NormalizeRequestPath(Document().GetString("path"));
    BuildObjects();
}

void StorageHandler::BuildObjects() {
    objects_.clear();
    if (Document().HasArray("paths")) {
        for (const JsonValue& element : Document().FindMember("paths")->GetArray()) {
            ObjectInfo item;
            item.FromJson(element);
            objects_.emplace(item.GetPath(), item); // a repeated path keeps the first
        }
    }
    // Also taken when "paths" is present but empty, so construction ends with at least one item.
    // The key is the normalised path, while the item is given the text as sent.
    if (objects_.empty()) {
        ObjectInfo item;
        item.SetPath(Document().GetString("path"));
        item.SetDestinationPath(Document().GetString("destinationPath"));
        objects_.emplace(requestPath_, item);
    }
}

std::string StorageHandler::BuildPathsReply() const {
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", "OK");
    JsonValue paths(rapidjson::kArrayType);
    for (const auto& entry : objects_) {
        JsonValue item;
        entry.second.ToJson(item, reply.Allocator());
        paths.PushBack(item, reply.Allocator());
    }
    reply.AddMember("paths", paths);
    return reply.Serialize();
}

} // namespace tesra
