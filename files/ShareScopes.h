#pragma once

#include "link/RequestScope.h"

#include <functional>
#include <string>

namespace tesra {

// The request types that change the storage, refused on a read-only share.
bool IsModifyingRequest(const std::string& requestType);

// The scopes of a storage's requests: the owner acts on the storage folder;
// a request made through a share acts on the shared object, which is itself
// held to the storage folder, and may only read when the share is read-only.
class ShareScopes : public IRequestScopes {
public:
    // `storage` gives the storage's own context (its root the storage
    // folder), read at each request.
    explicit ShareScopes(std::function<StorageContext()> storage);

    RequestScope ScopeOf(const std::string& requestType,
                         const std::optional<std::string>& shareId) const override;
    bool StorageFolderExists() const override;

private:
    std::function<StorageContext()> storage_;
};

} // namespace tesra
