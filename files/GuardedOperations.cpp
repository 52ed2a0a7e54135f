#include "files/GuardedOperations.h"

#include "files/CopyOperations.h"
#include "files/FolderOperations.h"
#include "files/MoveOperations.h"
#include "files/StoragePath.h"
#include "platform/PathText.h"

namespace tesra {

StatusCode ListInRoot(const std::string& root, const std::string& folder, bool recursive,
                      const std::string& filter, Listing& entries) {
    entries.clear();
    std::string resolved;
    const StatusCode status = ResolvePath(root, folder, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    return ListFolder(resolved, CanonicalRoot(root), entries, recursive, filter);
}

StatusCode FillObjectInfoInRoot(const std::string& root, const std::string& path,
                                ObjectInfo& info) {
    std::string resolved;
    const StatusCode status = ResolvePath(root, path, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    return FillObjectInfo(resolved, CanonicalRoot(root), info);
}

StatusCode CreateFolderInRoot(const std::string& root, const std::string& path) {
    if (!IsValidPathText(path)) {
        return StatusCode::InvalidPath;
    }
    if (!IsDestinationInside(path, root)) {
        return StatusCode::OutsideAllowedDirectory;
    }
    return EnsureFolder(path);
}

StatusCode RemoveInRoot(const std::string& root, const std::string& path) {
    if (SamePathElements(NormalizePath(root), NormalizePath(path))) {
        return StatusCode::CannotRemoveRootDirectory;
    }
    std::string resolved;
    const StatusCode status = ResolvePath(root, path, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    // Texts such as /. or a/.. that resolve to the root itself.
    if (IsInside(CanonicalRoot(root), resolved)) {
        return StatusCode::CannotRemoveRootDirectory;
    }
    return RemoveObject(resolved);
}

namespace {

// A copy or a move: the source resolved inside the root, the destination
// checked through its nearest existing ancestor.
template <typename Operation>
StatusCode TransferInRoot(const std::string& root, const std::string& source,
                          const std::string& destination, Operation operation) {
    std::string resolved;
    const StatusCode status = ResolvePath(root, source, resolved);
    if (status != StatusCode::OK) {
        return status;
    }
    if (!IsDestinationInside(destination, root)) {
        return StatusCode::DestinationOutsideAllowedDirectory;
    }
    return operation(resolved);
}

} // namespace

StatusCode CopyInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(root, source, destination, [&](const std::string& resolved) {
        return CopyObjectConfined(resolved, destination, overwrite, CanonicalRoot(root));
    });
}

StatusCode MoveInRoot(const std::string& root, const std::string& source,
                      const std::string& destination, bool overwrite) {
    return TransferInRoot(root, source, destination, [&](const std::string& resolved) {
        return MoveObject(resolved, destination, overwrite);
    });
}

} // namespace tesra
