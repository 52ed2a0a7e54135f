#include "files/handlers/HandlerList.h"

#include "files/GuardedOperations.h"
#include "files/StoragePath.h"
#include "link/Frame.h"
#include "platform/Logging.h"

namespace tesra {

void HandlerList::Start() {
    const std::string filter = Document().GetString("filter");
    const bool recursive = Document().GetBool("recursive");
    auto entries = std::make_shared<Listing>();
    const StatusCode status = ListInRoot(RootOf(Context()), JoinPath(GetRoot(), GetRequestPath()),
                                         recursive, filter, *entries);
    if (status != StatusCode::OK) {
        LOG(error) << "HandlerList: " << StatusCodeName(status);
        WriteStatus(status);
        return;
    }
    // Written record by record and sent in pieces: a listing of many
    // thousand entries is never held whole as text.
    WritePiecewise(ListingReplyText(std::move(entries)));
}

} // namespace tesra
