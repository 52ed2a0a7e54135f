#include "files/handlers/HandlerList.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Logging.h"

namespace tesra {

void HandlerList::Start() {
    const std::string filter = Document().GetString("filter");
    const bool recursive = Document().GetBool("recursive");
    Listing entries;
    const StatusCode status = ListInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()),
                                         recursive, filter, entries);
    if (status != StatusCode::OK) {
        LOG(error) << "HandlerList: " << StatusCodeName(status);
        WriteStatus(status);
        return;
    }
    // Written record by record into the frame: a listing of many thousand
    // entries is never built as a document first.
    WriteStreamed([&entries](JsonStreamWriter& writer) {
        writer.StartObject();
        writer.MembersOf(JsonDocument(BuildStorageInfo()));
        writer.Member("status", "OK");
        writer.Member("pathCount", std::to_string(entries.size()));
        writer.Key("paths");
        writer.StartArray();
        for (const auto& entry : entries) {
            entry.second.WriteJson(writer);
        }
        writer.EndArray();
        writer.EndObject();
    });
}

} // namespace tesra
