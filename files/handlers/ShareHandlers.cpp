#include "files/handlers/ShareHandlers.h"

#include "files/GuardedOperations.h"
#include "files/ShareStore.h"
#include "files/StoragePath.h"
#include "link/Frame.h"

namespace tesra {

namespace {

void AddShare(JsonDocument& reply, const Share& share) {
    JsonValue value;
    share.ToJson(value, reply.Allocator());
    reply.AddMember("share", value);
}

// The storage path of `path` as a share at `sharePath` sees it: "/" is the
// shared object itself.
std::string PathInShare(const std::string& sharePath, const std::string& path) {
    std::string joined = NormalizeRequestPath(sharePath + path);
    while (joined.size() > 1 && joined.compare(joined.size() - 2, 2, "/.") == 0) {
        joined.resize(joined.size() - 2);
    }
    return joined.empty() ? "/" : joined;
}

} // namespace

void HandlerCreateShare::Start() {
    std::string shareId;
    if (!Document().GetString("shareId", shareId)) {
        WriteStatus(StatusCode::InvalidShareId);
        return;
    }
    const StorageRoot root = RootOf(Context());
    std::string resolved;
    ObjectInfo object;
    StatusCode status = ResolveInRoot(root, JoinPath(GetRoot(), GetRequestPath()), resolved);
    // Whether the share is of a file, asked of the object found beneath the
    // root (anything else counts as a folder, as before).
    if (status == StatusCode::OK) DescribeInRoot(root, resolved, object);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    // Within a share, the new share names the same object (its path from
    // the storage folder) and can grant no more than the share it came
    // through.
    const std::string path =
        GetSharePath().empty() ? GetRequestPath() : PathInShare(GetSharePath(), GetRequestPath());
    const Share share(shareId, path, object.GetIsFile() == "1",
                      Document().GetBool("isWritable") && IsShareWritable());
    status = ShareStore::InsertOne(share);
    if (status != StatusCode::OK) {
        WriteStatus(status);
        return;
    }
    JsonDocument reply(BuildStorageInfo());
    reply.AddMember("status", "OK");
    AddShare(reply, share);
    WriteDocument(reply);
}

void HandlerRevokeShare::Start() {
    std::string shareId;
    if (!Document().GetString("shareId", shareId)) {
        WriteStatus(StatusCode::InvalidShareId);
        return;
    }
    // Through a share (a writable one: the link refuses the others), only
    // the shares of what lies inside it.
    Share share;
    if (!GetSharePath().empty() && ShareStore::SelectOne(shareId, share) == StatusCode::OK &&
        !IsInside(share.GetPath(), GetSharePath())) {
        WriteStatus(StatusCode::OutsideAllowedDirectory);
        return;
    }
    WriteStatus(ShareStore::RemoveOne(shareId));
}

void HandlerShareInfo::Start() {
    Share share;
    const StatusCode status = ShareStore::SelectOne(Document().GetString("shareId"), share);
    if (status != StatusCode::OK) {
        WriteStatusMessage(status, "Share not found");
        return;
    }
    JsonDocument reply;
    reply.AddMember("status", "OK");
    AddShare(reply, share);
    WriteDocument(reply);
}

} // namespace tesra
