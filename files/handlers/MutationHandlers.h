#pragma once

#include "files/handlers/StorageHandler.h"

namespace tesra {

// The requests that change the folder tree. Each works through its items
// in key order, records every item's outcome in the item, and answers with
// one reply listing them.

// "CreateFolder": each item's folder, with its missing ancestors.
class HandlerCreateFolder : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "Remove": each item's file or folder tree.
class HandlerRemove : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

// "Move" and "Copy": each item to its destination, onto the first free copy
// name when the destination is taken and overwrite is off; a moved or
// copied item then describes the object at its destination.
class HandlerMove : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

class HandlerCopy : public StorageHandler {
public:
    using StorageHandler::StorageHandler;
    void Start() override;
};

} // namespace tesra
