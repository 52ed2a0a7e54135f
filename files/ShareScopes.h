#pragma once

#include "link/RequestScope.h"

#include <functional>
#include <string>

namespace tesra {

// The scopes of a storage's requests: the owner acts on the storage folder;
// a request made through a share acts on the shared object, which is itself
// held to the storage folder. (What each may send is the link's table.)
class ShareScopes : public IRequestScopes {
public:
    // `storage` gives the storage's own context (its root the storage
    // folder), read at each request.
    explicit ShareScopes(std::function<StorageContext()> storage);

    RequestScope ScopeOf(const std::optional<std::string>& shareId) const override;
    bool StorageFolderExists() const override;

private:
    std::function<StorageContext()> storage_;
};

} // namespace tesra
