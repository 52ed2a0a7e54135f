#pragma once

#include "files/ReservedFolders.h"
#include "link/StatusCode.h"
#include "platform/FileDescriptor.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tesra {

// One element of the tree as the operations act on it: the folder that holds
// it, held open, and its name there. Nothing is looked up by path again.
struct EntryAt {
    FileDescriptor folder;
    std::string name;
};

// A root folder held open: every object a request reaches is resolved
// beneath it, through descriptors, so that neither "..", nor a link, nor a
// folder renamed between a check and its use can lead outside. Links whose
// targets stay beneath the root are followed; links that lead out are not.
class StorageRoot {
public:
    // Opens the folder (a root that is itself reached through a link works),
    // or the file that a share of one file has as its root. Nothing in the
    // folder `reserved` (the program's working folder) can be reached: a
    // request that names it, or finds its way into it, is answered
    // OutsideAllowedDirectory. A root given as a bare path reserves nothing.
    StorageRoot(const std::string& root, const std::string& reserved = std::string());
    // The whole file system, resolved as ordinary paths are: the same
    // operations for the program's own files, where nothing is confined.
    static StorageRoot Whole();
    // A root that lies in `outer` (a shared folder or file in the storage
    // folder), opened beneath it: a link or a swapped folder in the share's
    // place cannot make anything outside `outer` the root.
    static StorageRoot Beneath(const StorageRoot& outer, const std::string& root,
                               const std::string& reserved);

    bool IsOpen() const { return folder_.IsValid(); }
    int Descriptor() const { return folder_.Get(); }
    // The root as it was named, lexically normal.
    const std::string& Text() const { return text_; }
    // The root's canonical form: what the resolved paths of requests start with.
    const std::string& Canonical() const { return canonical_; }

    // The part of `path` below the root, "" for the root itself, written
    // with "/" and without "." or "..": `path` must lie lexically inside the
    // root's own text or inside its canonical form.
    bool Relative(const std::string& path, std::string& relative) const;

    // Opens an existing object beneath the root. OutsideAllowedDirectory
    // when the way leads out or into the reserved folder, `missing` when
    // there is nothing to open.
    StatusCode Open(const std::string& relative, int flags, FileDescriptor& out,
                    StatusCode missing = StatusCode::ObjectDoesNotExist) const;
    // The folder that holds the last element of `relative` (which need not
    // exist), with missing folders on the way created when `create`.
    StatusCode OpenParent(const std::string& relative, bool create, EntryAt& out) const;
    // Creates the folder and every missing folder above it: OK when a folder
    // is there already, DifferentObjectWithTheSameNameExists when something
    // else is.
    StatusCode CreateFolders(const std::string& relative) const;
    // A working folder of the program's own beneath the root, created when
    // missing; it and every folder on the way are made 0700. No link is
    // followed on the way to it.
    StatusCode OpenWorkFolder(const std::string& relative, FileDescriptor& out) const;

    // Reserves one more folder, as the constructor's `reserved`: the
    // program's data folder, when the root holds it.
    void Reserve(const std::string& reserved);

    // Whether `relative` names a reserved folder or something in one.
    bool IsReserved(const std::string& relative) const;
    // The check at the step that acts: OutsideAllowedDirectory when the
    // entry `name` of the open `folder` is a reserved folder, would be one
    // once made, or holds one (it cannot be removed, moved, replaced or
    // merged into without taking the reserved folder along), whatever way
    // led there; OK otherwise. By identity (device and inode), not by name.
    StatusCode CheckEntry(int folder, const std::string& name) const;
    // Whether the entry is a reserved folder itself (or would be one once
    // made): a walk that copies a tree leaves it out.
    bool IsReservedEntry(int folder, const std::string& name) const;
    // Whether the open folder is a reserved folder or lies below one, asked
    // of the file system by climbing "..", so that a link or a swapped
    // folder on the way cannot hide it.
    bool IsInReserved(int folder) const;

private:
    StorageRoot() = default;
    void ReserveCanonical(const std::string& reserved);
    int OpenAt(const std::string& relative, int flags) const;

    bool confined_ = true;
    std::string fileName_; // when the root is a file: its name in folder_
    ReservedFolders reserved_;
    std::string text_;
    std::string canonical_;
    FileDescriptor folder_;
};

// Two absolute paths as parts below the whole file system (StorageRoot::
// Whole); false when either is not an absolute path.
bool WholeRelatives(const StorageRoot& whole, const std::string& first, const std::string& second,
                    std::string& firstRelative, std::string& secondRelative);

// The path forms of the tree operations: `operation` on the whole file
// system with both paths as parts below it; InvalidPath when either is not
// absolute.
template <typename Operation>
StatusCode OnWholeFileSystem(const std::string& first, const std::string& second,
                             Operation operation) {
    const StorageRoot whole = StorageRoot::Whole();
    std::string from;
    std::string to;
    if (!WholeRelatives(whole, first, second, from, to)) return StatusCode::InvalidPath;
    return operation(whole, from, to);
}

// The status for a failed beneath-open: a way out is OutsideAllowedDirectory,
// anything else `missing`.
StatusCode BeneathStatus(int error, StatusCode missing);

} // namespace tesra
