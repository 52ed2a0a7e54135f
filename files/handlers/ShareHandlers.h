#pragma once

#include "files/handlers/StorageHandler.h"

namespace tesra {

// "CreateShare": records a share of the named file or folder under the
// identifier the service chose.
class HandlerCreateShare : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "RevokeShare": forgets every share of an identifier.
class HandlerRevokeShare : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "ShareInfo": the share stored under an identifier.
class HandlerShareInfo : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;

private:
    // The owner's ShareInfo without an identifier: every share, each with
    // the share it was made through ("madeThrough", empty for the owner's).
    void ListEveryShare();
};

} // namespace tesra
