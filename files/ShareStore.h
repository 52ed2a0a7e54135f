#pragma once

#include "files/Share.h"
#include "link/StatusCode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

    // The most shares that may be made through one of the owner's shares,
    // directly or through shares made through it.
    static constexpr int kMaxSharesMadeThroughAShare = 1000;

    // Where the storage folder is, asked at each operation; the program
    // sets it once at start. Until then every operation fails.
    static void SetStorageFolderSource(std::function<std::string()> source);

    static StatusCode CreateTableIfNotExists();
    // Inserts every share of the map; an empty map inserts nothing.
    static StatusCode Populate(const ShareMap& shares);
    static StatusCode InsertOne(const Share& share);
    // A share made through the share `parent`: it counts against `origin`,
    // the owner's share at the start of the chain (see OriginOf).
    static StatusCode InsertMadeThrough(const Share& share, const std::string& origin,
                                        const std::string& parent);
    // Removes every row of the identifier, and every share made through it
    // along the whole chain; OK when there was none. The revocation
    // listener hears of every share removed (ShareRevocations).
    static StatusCode RemoveOne(const std::string& shareId);
    // The first row stored under the identifier; EmptyCollection for none.
    static StatusCode SelectOne(const std::string& shareId, Share& share);
    // Whether the share may be served: OK while every share it was made
    // through, up to the owner's, still exists; EmptyCollection when one
    // has gone (a row left behind grants nothing).
    static StatusCode CheckChain(const std::string& shareId);
    // Every share, each with the share it was made through (empty for the
    // owner's own) and when it was made (seconds since the epoch; 0 when an
    // earlier release made it), in the order of their identifiers.
    struct Listed {
        Share share;
        std::string madeThrough;
        int64_t madeAt = 0;
    };
    static StatusCode SelectAll(std::vector<Listed>& shares);
    // Removes the shares whose chain is broken (made through a share that
    // has gone, by a release that left them behind); `removed` counts them.
    static StatusCode RemoveOrphans(size_t& removed);
    // The share `shareId` counts against: the owner's share it was made
    // through (directly or not), or itself when the owner made it.
    static StatusCode OriginOf(const std::string& shareId, std::string& origin);
    // How many shares were made through the owner's share `origin`.
    static StatusCode CountMadeThrough(const std::string& origin, int& count);

private:
    static StatusCode Insert(const ShareMap& shares, const std::string& origin,
                             const std::string& parent);
};

} // namespace tesra
