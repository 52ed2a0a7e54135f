#pragma once

#include "files/handlers/StorageHandler.h"

namespace tesra {

// "List": the content of a folder, one level or recursive, optionally
// filtered.
class HandlerList : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
