/*
 * Resolves a request type to a handler in two steps: first a fixed table, then, on a miss, a
 * second table filled through AddHandlerForTesting. A hit in either calls a stored function that
 * is given the stream and the document. The fixed table needs no lock because nothing changes it
 * once it is built, while the second is reached under one mutex. Two checks on requests stand
 * beside the lookup: one counts the named items, the other tells whether the type changes the
 * storage.
 */
#include "link/HandlerTable.h"

#include "files/HandlerList.h"
#include "files/InspectionHandlers.h"
#include "files/MutationHandlers.h"
#include "files/ShareHandlers.h"
#include "transfer/DownloadHandlers.h"
#include "transfer/Thumbnail.h"
#include "transfer/UploadHandlers.h"

#include <map>
#include <mutex>
#include <set>

namespace tesra {

namespace {

using Factory = std::shared_ptr<IHandler> (*)(TlsStreamPtr, std::shared_ptr<JsonDocument>);

// Gives each listed handler class a function of the same signature, so that one table of plain
// pointers can hold them.
template <typename Handler>
std::shared_ptr<IHandler> Make(TlsStreamPtr stream, std::shared_ptr<JsonDocument> document) {
    return std::make_shared<Handler>(std::move(stream), std::move(document));
}

const std::map<std::string, Factory>& Table() {
    // Built on the first call; the language makes that safe when several threads arrive together.
    static const std::map<std::string, Factory> table = {
        {"List", &Make<HandlerList>},
        {"Meta", &Make<HandlerMeta>},
        {"Hash", &Make<HandlerHash>},
        {"StorageStatus", &Make<HandlerStorageStatus>},
        {"Heartbeat", &Make<HandlerHeartbeat>},
        {"CreateFolder", &Make<HandlerCreateFolder>},
        {"Remove", &Make<HandlerRemove>},
        {"Move", &Make<HandlerMove>},
        {"Copy", &Make<HandlerCopy>},
        {"CreateShare", &Make<HandlerCreateShare>},
        {"RevokeShare", &Make<HandlerRevokeShare>},
        {"ShareInfo", &Make<HandlerShareInfo>},
        {"Download", &Make<HandlerDownload>},
        {"StartDownload", &Make<HandlerDownloadStart>},
        {"DownloadPart", &Make<HandlerDownloadPart>},
        {"CancelDownload", &Make<HandlerDownloadCancel>},
        {"Upload", &Make<HandlerUpload>},
        {"StartUpload", &Make<HandlerUploadStart>},
        {"UploadPart", &Make<HandlerUploadPart>},
        {"FinishUpload", &Make<HandlerUploadFinish>},
        {"CancelUpload", &Make<HandlerUploadCancel>},
        {"Thumbnail", &Make<HandlerThumbnail>},
    };
    return table;
}

std::mutex testingLock;
std::map<std::string, HandlerFactory>& TestingTable() {
    static std::map<std::string, HandlerFactory> table;
    return table;
}

std::shared_ptr<IHandler> CreateTestingHandler(const std::string& requestType, TlsStreamPtr stream,
                                               std::shared_ptr<JsonDocument> document) {
    // Held until the factory below has returned, so a factory must not call AddHandlerForTesting:
    // the mutex is not recursive.
    std::lock_guard<std::mutex> lock(testingLock);
    const auto it = TestingTable().find(requestType);
    if (it == TestingTable().end()) return nullptr;
    return it->second(std::move(stream), std::move(document));
}

} // namespace

std::shared_ptr<IHandler> CreateHandler(const std::string& requestType, TlsStreamPtr stream,
                                        std::shared_ptr<JsonDocument> document) {
    const auto it = Table().find(requestType);
    if (it == Table().end()) {
        // The fixed table wins, so a factory added under a name such as "List" is never reached.
        return CreateTestingHandler(requestType, std::move(stream), std::move(document));
    }
    return it->second(std::move(stream), std::move(document));
}

void AddHandlerForTesting(const std::string& requestType, HandlerFactory factory) {
    std::lock_guard<std::mutex> lock(testingLock);
    TestingTable()[requestType] = std::move(factory);
}

bool HasTooManyItems(const JsonDocument& document) {
    // HasArray comes first because it rules out a null member and a non-array. 10000 items pass,
    // 10001 do not.
    return document.HasArray("paths") &&
           document.FindMember("paths")->GetArray().Size() > kMaxItemsPerRequest;
}

bool IsModifyingRequest(const std::string& requestType) {
    static const std::set<std::string> modifying = {
        "Remove",      "Move",       "Copy",         "CreateFolder", "Upload",
        "StartUpload", "UploadPart", "FinishUpload", "CancelUpload", "RevokeShare"};
    // A type outside the set, even an unknown one, counts as not modifying, so a new handler that
    // changes the storage needs its name here.
    return modifying.count(requestType) != 0;
}

} // namespace tesra
