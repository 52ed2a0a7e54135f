/*
 * Carries out the requests that change the tree: creating, removing, moving and copying. Each
 * handler opens the root once, handles its items in order and writes one reply with a status per
 * item, so earlier changes stand when a later item fails. Move and copy share TransferItem and
 * differ only in the function passed to it.
 */
#include "files/handlers/MutationHandlers.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "platform/Logging.h"

namespace tesra {

namespace {

using Transfer = StatusCode (*)(OperationJournal& journal, const StorageRoot& root,
                                const std::string& source, const std::string& destination,
                                bool overwrite);

void Record(ObjectInfo& item, StatusCode status, const char* handler) {
    if (status != StatusCode::OK) {
        LOG(error) << handler << ": " << StatusCodeName(status);
    }
    item.SetStatus(status);
}

// One move or copy item: the free-name rule, the guarded operation with
// its own intent record, then the item refilled from the destination.
void TransferItem(const StorageContext& context, const StorageRoot& root, ObjectInfo& item,
                  Transfer transfer, const char* handler) {
    // JoinPath lets ".." climb above the base, so these strings may go only to operations that
    // take `root` and check against it.
    const std::string source = JoinPath(root.Text(), item.GetPath());
    std::string destination = JoinPath(root.Text(), item.GetDestinationPath());
    // Only the exact text "1" allows overwriting; an empty value or "true" does not.
    const bool overwrite = item.GetOverwrite() == "1";
    // Must come before the transfer: the same string is used for the transfer and for the
    // description afterwards, so the item reports the name really used.
    if (!overwrite) FreeCopyDestination(root, destination);
    OperationJournal journal = JournalOf(context);
    const StatusCode status = transfer(journal, root, source, destination, overwrite);
    if (status != StatusCode::OK) {
        Record(item, status, handler);
        return;
    }
    // Cleared only after success, once both paths are copied out; a failed item keeps its fields
    // and gets the status.
    item.Reset();
    // A failure here is only logged, because the transfer itself has already been done.
    const StatusCode filled = DescribeInRoot(root, destination, item);
    if (filled != StatusCode::OK) {
        LOG(error) << handler << ": " << StatusCodeName(filled);
    }
}

} // namespace

void HandlerCreateFolder::Start() {
    const StorageRoot root = RootOf(Context());
    for (auto& entry : Objects()) {
        ObjectInfo& item = entry.second;
        Record(item, CreateFolderInRoot(root, JoinPath(GetRoot(), item.GetPath())),
               "HandlerCreateFolder");
    }
    WriteMessage(BuildPathsReply());
}

void HandlerRemove::Start() {
    const StorageRoot root = RootOf(Context());
    for (auto& entry : Objects()) {
        ObjectInfo& item = entry.second;
        Record(item, RemoveInRoot(root, JoinPath(GetRoot(), item.GetPath())), "HandlerRemove");
    }
    WriteMessage(BuildPathsReply());
}

void HandlerMove::Start() {
    const StorageRoot root = RootOf(Context());
    for (auto& entry : Objects()) {
        TransferItem(Context(), root, entry.second, &MoveInRoot, "HandlerMove");
    }
    WriteMessage(BuildPathsReply());
}

void HandlerCopy::Start() {
    const StorageRoot root = RootOf(Context());
    for (auto& entry : Objects()) {
        TransferItem(Context(), root, entry.second, &CopyInRoot, "HandlerCopy");
    }
    WriteMessage(BuildPathsReply());
}

} // namespace tesra
