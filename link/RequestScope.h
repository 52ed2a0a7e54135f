#pragma once

#include "link/StatusCode.h"
#include "link/StorageContext.h"

#include <optional>
#include <string>

namespace tesra {

// Where one request acts, as the program decides it: the storage folder for
// the owner, the shared object for a request made through a share, or a
// refusal that the link answers in place of serving.
struct RequestScope {
    StatusCode refusal = StatusCode::OK;
    std::string description; // of the refusal
    StorageContext context;
    std::string sharePath;     // the shared object's storage path; empty for the owner
    bool shareWritable = true; // whether the share lets its visitors change things

    static RequestScope Refused(StatusCode status, const std::string& description) {
        RequestScope scope;
        scope.refusal = status;
        scope.description = description;
        return scope;
    }
};

// The program's rule for request scopes, handed to the links.
class IRequestScopes {
public:
    virtual ~IRequestScopes() = default;
    // `shareId` is set when the request names a share ("sharedOperationId").
    virtual RequestScope ScopeOf(const std::optional<std::string>& shareId) const = 0;
    // Whether the storage folder is there; the links warn when it is not.
    virtual bool StorageFolderExists() const = 0;
};

} // namespace tesra
