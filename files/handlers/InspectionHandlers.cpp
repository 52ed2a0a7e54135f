/*
 * Answers requests that only read: metadata, hashes, disk space and a sign of life. The handlers
 * for metadata and hashes open the root once, work through the objects in turn and store each
 * result in its item, so one failure does not stop the rest. A single reply is written at the end.
 */
#include "files/handlers/InspectionHandlers.h"

#include "files/FileQueries.h"
#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Logging.h"

#include <unistd.h>

namespace tesra {

namespace {

std::string HostName() {
    // Zeroed and one byte longer than the length passed, so a name cut short still ends in a null.
    char buffer[1024] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) {
        return std::string();
    }
    return buffer;
}

} // namespace

void HandlerMeta::Start() {
    const StorageRoot root = RootOf(Context());
    for (auto& entry : Objects()) {
        ObjectInfo& item = entry.second;
        const StatusCode status =
            FillObjectInfoInRoot(root, JoinPath(GetRoot(), item.GetPath()), item);
        if (status != StatusCode::OK) {
            item.SetStatus(status);
            LOG(error) << "HandlerMeta: " << StatusCodeName(status);
        }
    }
    WriteMessage(BuildPathsReply());
}

void HandlerHash::Start() {
    const StorageRoot root = RootOf(Context());
    // Shared by all items of this request and dropped when Start returns.
    KnownHashes known;
    for (auto& entry : Objects()) {
        ObjectInfo& item = entry.second;
        std::string hash;
        const StatusCode status =
            HashInRoot(root, JoinPath(GetRoot(), item.GetPath()), hash, &known);
        // Set on failure too; `hash` is declared inside the loop, so no earlier item's value can
        // carry over.
        item.SetHash(hash);
        item.SetStatus(status);
        if (status != StatusCode::OK) {
            LOG(error) << "HandlerHash: " << StatusCodeName(status);
        }
    }
    WriteMessage(BuildPathsReply());
}

void HandlerStorageStatus::Start() {
    // Zero at the start, because the reply carries both numbers even when the query fails; the
    // status tells the two cases apart.
    uint64_t capacity = 0;
    uint64_t free = 0;
    const StatusCode status = GetSpaceInfo(Context().storageFolder, capacity, free);
    if (status != StatusCode::OK) {
        LOG(error) << "HandlerStorageStatus: " << StatusCodeName(status);
    }
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", StatusCodeName(status));
    // Sent as text, since JSON readers that use doubles lose digits above 2^53.
    reply.AddMember("diskCapacity", std::to_string(capacity));
    reply.AddMember("diskFreeSpace", std::to_string(free));
    reply.AddMember("hostName", HostName());
    WriteDocument(reply);
}

void HandlerHeartbeat::Start() { WriteStatus(StatusCode::OK); }

} // namespace tesra
