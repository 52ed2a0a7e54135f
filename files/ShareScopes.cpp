#include "files/ShareScopes.h"

#include "files/FileQueries.h"
#include "files/ShareStore.h"
#include "files/StoragePath.h"

namespace tesra {

ShareScopes::ShareScopes(std::function<StorageContext()> storage) : storage_(std::move(storage)) {}

RequestScope ShareScopes::ScopeOf(const std::optional<std::string>& shareId) const {
    RequestScope scope;
    scope.context = storage_();
    const std::string storage = scope.context.storageFolder;
    if (!shareId) {
        scope.context.root = NormalizePath(storage);
        return scope;
    }
    Share share;
    std::string origin;
    StatusCode status = ShareStore::SelectOne(*shareId, share);
    // A share lives only while every share it was made through lives.
    if (status == StatusCode::OK) status = ShareStore::CheckChain(*shareId);
    if (status == StatusCode::OK) status = ShareStore::OriginOf(*shareId, origin);
    if (status != StatusCode::OK) {
        return RequestScope::Refused(status, "Share not found");
    }
    const std::string root = JoinPath(storage, share.GetPath());
    // The shared object is itself held to the storage folder: a link put in
    // its place that leads outside must not become the request's root.
    std::string resolved;
    if (ResolvePath(storage, root, resolved) == StatusCode::OutsideAllowedDirectory) {
        return RequestScope::Refused(StatusCode::OutsideAllowedDirectory, "Share not found");
    }
    scope.context.root = NormalizePath(root);
    scope.context.scope = *shareId;
    scope.context.budget = origin;
    scope.sharePath = share.GetPath();
    scope.shareWritable = share.IsWritable();
    return scope;
}

bool ShareScopes::StorageFolderExists() const { return Exists(storage_().storageFolder); }

} // namespace tesra
