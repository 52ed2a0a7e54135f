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
};

} // namespace tesra
