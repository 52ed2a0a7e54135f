#pragma once

#include "link/IHandler.h"

namespace tesra {

// "List": the content of a folder, one level or recursive, optionally
// filtered.
class HandlerList : public IHandler {
public:
    using IHandler::IHandler;
    void Start() override;
};

} // namespace tesra
