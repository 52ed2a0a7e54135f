#pragma once

#include "files/ObjectInfo.h"
#include "link/IHandler.h"

#include <map>
#include <memory>
#include <string>

namespace tesra {

// The base of the handlers that work on storage paths: the request's own
// path ("path", normalised) and its items ("paths", or that one path),
// each updated with its outcome and answered in key order.
class StorageHandler : public IHandler {
public:
    StorageHandler(FrameChannelPtr channel, std::shared_ptr<JsonDocument> document);

    const std::string& GetRequestPath() const { return requestPath_; }
    const std::map<std::string, ObjectInfo>& GetObjects() const { return objects_; }

protected:
    std::map<std::string, ObjectInfo>& Objects() { return objects_; }
    // Storage info, "status" "OK" and "paths": the items in key order.
    std::string BuildPathsReply() const;

private:
    void BuildObjects();

    std::string requestPath_;
    std::map<std::string, ObjectInfo> objects_;
};

} // namespace tesra
