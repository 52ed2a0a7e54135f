/*
 * Answers whether an operation touches a reserved folder, from a list that Add fills and the
 * queries only read. Add records identities as they are at that moment: the reserved folder's, its
 * parent's and those of the folders that hold it. Most queries compare these with the object at
 * hand, while Covers and the file case of IsOpenedInReserved compare paths as text. A root lying
 * inside a reserved folder only sets rootReserved_ and adds no reservation.
 */
#include "files/ReservedFolders.h"

#include "files/PathElements.h"
#include "files/StoragePath.h"
#include "platform/FileDescriptor.h"
#include "platform/PathText.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace tesra {

namespace {

// Deeper than any folder a request can reach.
constexpr int kMaxClimb = 4096;

// An inode number is unique only within its device, so both must match.
bool SameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void ReservedFolders::Add(int root, const std::string& rootCanonical, const std::string& reserved) {
    if (IsInside(rootCanonical, reserved)) {
        rootReserved_ = true;
        return;
    }
    Reservation reservation;
    if (!ElementsBelow(reserved, rootCanonical, reservation.relative)) return;
    reservation.canonical = reserved;
    const bool rootKnown = ::fstat(root, &rootId_) == 0;
    // A folder that does not exist yet gets no identity here; its parent's identity and its name
    // still let IsReservedEntry recognise it.
    reservation.hasId = rootKnown && ::fstatat(root, reservation.relative.c_str(), &reservation.id,
                                               AT_SYMLINK_NOFOLLOW) == 0;
    std::string parent;
    SplitLast(reservation.relative, parent, reservation.name);
    // A folder directly below the root has an empty parent text, and "." then names the root
    // itself.
    reservation.hasParentId =
        rootKnown && ::fstatat(root, parent.empty() ? "." : parent.c_str(), &reservation.parentId,
                               AT_SYMLINK_NOFOLLOW) == 0;
    // Walks the proper prefixes: for "a/b/c" it records "a" and "a/b", but not the folder itself.
    for (size_t end = reservation.relative.find('/'); end != std::string::npos;
         end = reservation.relative.find('/', end + 1)) {
        struct stat holder {};
        if (::fstatat(root, reservation.relative.substr(0, end).c_str(), &holder,
                      AT_SYMLINK_NOFOLLOW) == 0) {
            reservation.holders.push_back(holder);
        }
    }
    reservations_.push_back(std::move(reservation));
}

bool ReservedFolders::Covers(const std::string& relative) const {
    if (rootReserved_) return true;
    for (const Reservation& reserved : reservations_) {
        const std::string& place = reserved.relative;
        // The match must end at a separator, so "work" covers "work/x" but not "works".
        if (relative.compare(0, place.size(), place) == 0 &&
            (relative.size() == place.size() || relative[place.size()] == '/')) {
            return true;
        }
    }
    return false;
}

bool ReservedFolders::IsReservedEntry(int folder, const std::string& name) const {
    if (rootReserved_) return true;
    if (reservations_.empty()) return false;
    struct stat entry {};
    struct stat holder {};
    // A missing entry is no failure: a name about to be created can still match by its place.
    const bool present = ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (::fstat(folder, &holder) != 0) return true; // undecided counts as reserved
    for (const Reservation& reserved : reservations_) {
        // The first test finds the folder under whatever name it has now; the second finds its
        // place, even when nothing or another object is there.
        if ((present && reserved.hasId && SameObject(entry, reserved.id)) ||
            (reserved.hasParentId && SameObject(holder, reserved.parentId) &&
             name == reserved.name)) {
            return true;
        }
    }
    return false;
}

bool ReservedFolders::HoldsReserved(int folder, const std::string& name) const {
    struct stat entry {};
    if (reservations_.empty() ||
        ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    // With "a/b/c" reserved, "a" and "a/b" match here although neither is reserved itself.
    for (const Reservation& reserved : reservations_) {
        for (const struct stat& holder : reserved.holders) {
            if (SameObject(entry, holder)) return true;
        }
    }
    return false;
}

bool ReservedFolders::IsInReserved(int folder) const {
    if (rootReserved_) return true;
    const auto isReservedFolder = [&](const struct stat& here) {
        for (const Reservation& reserved : reservations_) {
            if (reserved.hasId && SameObject(here, reserved.id)) return true;
        }
        return false;
    };
    // The climb compares identities only, so it is pointless when none is known. A known one also
    // means that fstat on the root worked, so rootId_ is filled before the climb relies on it.
    if (std::none_of(reservations_.begin(), reservations_.end(),
                     [](const Reservation& reserved) { return reserved.hasId; })) {
        return false;
    }
    // A duplicate, because current is closed and replaced at each step while the caller's
    // descriptor must stay open.
    FileDescriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    for (int step = 0; step < kMaxClimb && current.IsValid(); ++step) {
        struct stat here {};
        if (::fstat(current.Get(), &here) != 0) return true;
        if (isReservedFolder(here)) return true;
        if (SameObject(here, rootId_)) return false;
        // Opened from the folder itself, so the climb follows where the folder lies now, whatever
        // path led to it.
        FileDescriptor parent(::openat(current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above {};
        if (!parent.IsValid() || ::fstat(parent.Get(), &above) != 0) return true;
        // The top of the file system: moved out meanwhile.
        if (SameObject(above, here)) return false;
        current = std::move(parent);
    }
    return true; // undecided counts as reserved
}

bool ReservedFolders::IsOpenedInReserved(int fd) const {
    struct stat info {};
    // An object whose status cannot be read counts as reserved, as does one the kernel cannot name
    // below.
    if (::fstat(fd, &info) != 0) return true;
    if (S_ISDIR(info.st_mode)) return IsInReserved(fd);
    // A file cannot be climbed from: the kernel names where it is now.
    std::string where;
    if (!KernelPath(fd, where)) return true;
    return std::any_of(
        reservations_.begin(), reservations_.end(),
        [&where](const Reservation& reserved) { return IsInside(where, reserved.canonical); });
}

} // namespace tesra
