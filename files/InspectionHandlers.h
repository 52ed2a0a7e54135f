#pragma once

#include "link/IHandler.h"

namespace tesra {

// "Meta": the metadata of each named object.
class HandlerMeta : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

// "Hash": the SHA-256 of each named file.
class HandlerHash : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

// "StorageStatus": capacity and free space of the storage folder's volume,
// and the computer's host name.
class HandlerStorageStatus : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

// "Heartbeat": keeps an idle link alive.
class HandlerHeartbeat : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

} // namespace tesra
