#pragma once

#include "link/IHandler.h"

namespace tesra {

// "CreateShare": records a share of the named file or folder under the
// identifier the service chose.
class HandlerCreateShare : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

// "RevokeShare": forgets every share of an identifier.
class HandlerRevokeShare : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

// "ShareInfo": the share stored under an identifier.
class HandlerShareInfo : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

} // namespace tesra
