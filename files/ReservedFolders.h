#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

namespace tesra {

// The program's own folders below a storage root, kept out of every
// request's reach: asked by path, by the entry an operation is about to
// act on, and by the folder an open led into. Identities (device and
// inode) decide, not names, so that a link or a folder renamed on the way
// cannot hide one.
class ReservedFolders {
public:
    // Reserves `reserved` (a canonical path) below the root held open as
    // `root` (canonical `rootCanonical`); a root that lies in it is reserved
    // whole. A folder neither in nor below the root reserves nothing.
    void Add(int root, const std::string& rootCanonical, const std::string& reserved);

    // Whether a folder below the root is reserved.
    bool HasFoldersBelowRoot() const { return !reservations_.empty(); }
    // Whether `relative` (below the root) names a reserved folder or
    // something in one.
    bool Covers(const std::string& relative) const;
    // Whether the entry `name` of the open `folder` is a reserved folder
    // itself, or would be one once made.
    bool IsReservedEntry(int folder, const std::string& name) const;
    // Whether the entry is a folder that holds a reserved one.
    bool HoldsReserved(int folder, const std::string& name) const;
    // Whether the open folder is a reserved folder or lies below one, asked
    // of the file system by climbing "..".
    bool IsInReserved(int folder) const;
    // The same for any open object: a file by where the kernel says it is.
    bool IsOpenedInReserved(int fd) const;

private:
    // A reserved folder below the root: its part below the root, its
    // canonical path, its identity when it exists, and the identity of the
    // folder that holds it with its name there.
    struct Reservation {
        std::string relative;
        std::string canonical;
        struct stat id {};
        bool hasId = false;
        struct stat parentId {};
        bool hasParentId = false;
        std::string name;
        // The folders below the root that hold it, outermost first.
        std::vector<struct stat> holders;
    };

    bool rootReserved_ = false; // the root lies in a reserved folder
    std::vector<Reservation> reservations_;
    struct stat rootId_ {};
};

} // namespace tesra
