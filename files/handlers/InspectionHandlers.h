#pragma once

#include "files/handlers/StorageHandler.h"

namespace tesra {

// "Meta": the metadata of each named object.
class HandlerMeta : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "Hash": the SHA-256 of each named file.
class HandlerHash : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "StorageStatus": capacity and free space of the storage folder's volume,
// and the computer's host name.
class HandlerStorageStatus : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "Heartbeat": keeps an idle link alive.
class HandlerHeartbeat : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
