#pragma once

#include "files/Share.h"
#include "link/StatusCode.h"

#include <functional>
#include <string>

namespace tesra {

// The shares, kept in the SQLite database inside the storage folder's
// application folder, looked up by an index of their identifiers. Every
// operation opens a connection of its own (which waits up to 60 s for a
// lock), works in a transaction, binds every value as a parameter and
// closes the connection again. Nothing is inserted that would take the
// volume into the reserve uploads keep free.
class ShareStore {
public:
    ShareStore() = delete;

    // The most shares that may lie inside a share for another one to be
    // made through it.
    static constexpr int kMaxSharesInsideAShare = 1000;

    // Where the storage folder is, asked at each operation; the program
    // sets it once at start. Until then every operation fails.
    static void SetStorageFolderSource(std::function<std::string()> source);

    static StatusCode CreateTableIfNotExists();
    // Inserts every share of the map; an empty map inserts nothing.
    static StatusCode Populate(const ShareMap& shares);
    static StatusCode InsertOne(const Share& share);
    // Removes every row of the identifier; OK when there was none.
    static StatusCode RemoveOne(const std::string& shareId);
    // The first row stored under the identifier; EmptyCollection for none.
    static StatusCode SelectOne(const std::string& shareId, Share& share);
    // How many shares are of the object at the storage path `path` or of
    // something inside it.
    static StatusCode CountInside(const std::string& path, int& count);
};

} // namespace tesra
