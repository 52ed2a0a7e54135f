#include "files/handlers/ShareHandlers.h"

#include "files/GuardedOperations.h"
#include "files/ShareStore.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "link/RequestEnvelope.h"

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

void HandlerShareInfo::ListEveryShare() {
    std::vector<ShareStore::Listed> shares;
    const StatusCode status = ShareStore::SelectAll(shares);
    if (status != StatusCode::OK) {
        WriteStatusMessage(status, "Share not found");
        return;
    }
    JsonDocument reply;
    reply.AddMember("status", "OK");
    JsonValue list(rapidjson::kArrayType);
    for (const ShareStore::Listed& listed : shares) {
        JsonValue value;
        listed.share.ToJson(value, reply.Allocator());
        AddStringMember(value, "madeThrough", listed.madeThrough, reply.Allocator());
        list.PushBack(value, reply.Allocator());
    }
    reply.AddMember("shares", list);
    WriteDocument(reply);
}

void HandlerCreateShare::Start() {
    std::string shareId;
    if (!ReadShareId(Document(), "shareId", shareId)) {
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
    // Shares made through a share count against the owner's share at the
    // start of the chain: a visitor cannot grow the database without bound,
    // nor escape the bound through shares of its own making.
    const std::string& origin = Context().budget;
    int made = 0;
    if (!origin.empty()) {
        status = ShareStore::CountMadeThrough(origin, made);
        if (status == StatusCode::OK && made >= ShareStore::kMaxSharesMadeThroughAShare) {
            status = StatusCode::TooManyRequests;
        }
        if (status != StatusCode::OK) {
            WriteStatus(status);
            return;
        }
    }
    const Share share(shareId, path, object.GetIsFile() == "1",
                      Document().GetBool("isWritable") && IsShareWritable());
    status = origin.empty() ? ShareStore::InsertOne(share)
                            : ShareStore::InsertMadeThrough(share, origin, Context().scope);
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
    if (!ReadShareId(Document(), "shareId", shareId)) {
        WriteStatus(StatusCode::InvalidShareId);
        return;
    }
    // Through a share (a writable one: the link refuses the others), only
    // the shares of what lies inside it, and nothing when that cannot be
    // told.
    if (!GetSharePath().empty()) {
        Share share;
        const StatusCode found = ShareStore::SelectOne(shareId, share);
        if (found == StatusCode::EmptyCollection) {
            WriteStatus(StatusCode::OK); // nothing of that identifier to revoke
            return;
        }
        if (found != StatusCode::OK || !IsInside(share.GetPath(), GetSharePath())) {
            WriteStatus(found != StatusCode::OK ? found : StatusCode::OutsideAllowedDirectory);
            return;
        }
    }
    WriteStatus(ShareStore::RemoveOne(shareId));
}

void HandlerShareInfo::Start() {
    const std::string shareId = Document().GetString("shareId");
    if (shareId.size() > kMaxShareIdBytes) {
        WriteStatus(StatusCode::InvalidShareId);
        return;
    }
    if (shareId.empty() && GetSharePath().empty()) {
        ListEveryShare();
        return;
    }
    Share share;
    StatusCode status = ShareStore::SelectOne(shareId, share);
    // Through a share, only the shares of what lies inside it are known.
    if (status == StatusCode::OK && !GetSharePath().empty() &&
        !IsInside(share.GetPath(), GetSharePath())) {
        status = StatusCode::EmptyCollection;
    }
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
