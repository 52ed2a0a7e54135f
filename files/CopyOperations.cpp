#include "files/CopyOperations.h"

#include "files/FileQueries.h"
#include "files/FolderOperations.h"
#include "files/FolderWalk.h"
#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "link/Text.h"
#include "platform/PathText.h"
#include "platform/RandomBytes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace tesra {

namespace {

// One recursive folder copy. Keeps the chain of folders being copied so
// that a link back to one of them ends the descent instead of looping.
class FolderCopy {
public:
    FolderCopy(bool overwrite, std::string root) : overwrite_(overwrite), root_(std::move(root)) {}

    StatusCode Copy(const std::string& source, const std::string& destination) {
        std::string canonical;
        if (!CanonicalPath(source, canonical)) {
            return StatusCode::CannotAccessDirectory;
        }
        if (std::find(chain_.begin(), chain_.end(), canonical) != chain_.end()) {
            return StatusCode::OK;
        }
        if (IsConfined() && !IsDestinationInside(destination, root_)) {
            return StatusCode::DestinationOutsideAllowedDirectory;
        }
        chain_.push_back(canonical);
        const StatusCode status = CopyEntries(source, destination);
        chain_.pop_back();
        return status;
    }

private:
    bool IsConfined() const { return !root_.empty(); }

    StatusCode CopyEntries(const std::string& source, const std::string& destination) {
        EnsureFolder(destination);
        std::vector<std::string> names;
        if (!ReadFolderEntries(source, names)) {
            return StatusCode::CannotAccessDirectory;
        }
        for (const std::string& name : names) {
            const std::string entry = ChildPath(source, name);
            if (!MayRead(entry)) {
                continue;
            }
            const std::string target = ChildPath(destination, name);
            const StatusCode status =
                IsDirectory(entry) ? Copy(entry, target) : CopyFileTo(entry, target, overwrite_);
            if (status != StatusCode::OK) {
                return status;
            }
        }
        return StatusCode::OK;
    }

    // Inside a root, a link is followed only when it leads inside it.
    bool MayRead(const std::string& entry) const {
        if (!IsConfined() || !IsSymbolicLink(entry)) {
            return true;
        }
        std::string canonical;
        return CanonicalPath(entry, canonical) && IsInside(canonical, root_);
    }

    bool overwrite_;
    std::string root_;
    std::vector<std::string> chain_;
};

// The path as it would resolve once created: the canonical form of its
// nearest existing ancestor followed by the rest.
std::string WeaklyCanonical(const std::string& path) {
    std::error_code error;
    const fs::path weak = fs::weakly_canonical(fs::path(path), error);
    return error ? NormalizePath(path) : NormalizePath(weak.string());
}

bool IsIntoOwnSubtree(const std::string& folder, const std::string& target) {
    std::string canonical;
    return CanonicalPath(folder, canonical) && IsInside(WeaklyCanonical(target), canonical);
}

// A name next to `destination` that nothing else uses, for a copy in the
// making.
std::string PartialName(const std::string& destination) {
    std::string random;
    RandomBytes(8, random);
    return ChildPath(GetParentPath(destination),
                     "." + GetFileName(destination) + "." + UpperHex(random) + ".partial");
}

} // namespace

StatusCode CopyFileTo(const std::string& source, const std::string& destination, bool overwrite) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    if (source == destination) return StatusCode::OK;
    if (!IsValidPathText(source) || !IsValidPathText(destination)) return StatusCode::InvalidPath;
    EnsureFolder(GetParentPath(destination));
    if (overwrite && IsSymbolicLink(destination) && RemoveObject(destination) != StatusCode::OK) {
        return StatusCode::FailedToCopyFile;
    }
    if (!overwrite && Exists(destination)) return StatusCode::FailedToCopyFile;
    // Copied aside and renamed into place once whole: a copy that fails (a
    // full disk) leaves neither a partial file nor a damaged older one.
    const std::string partial = PartialName(destination);
    std::error_code error;
    const bool copied = fs::copy_file(fs::path(source), fs::path(partial), error);
    if (!error && copied) fs::rename(fs::path(partial), fs::path(destination), error);
    if (error || !copied) {
        fs::remove(fs::path(partial), error);
        return StatusCode::FailedToCopyFile;
    }
    return StatusCode::OK;
}

StatusCode CopyFolder(const std::string& source, const std::string& destination, bool overwrite) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    return FolderCopy(overwrite, std::string()).Copy(source, destination);
}

StatusCode CopyObject(const std::string& source, const std::string& destination, bool overwrite) {
    return CopyObjectConfined(source, destination, overwrite, std::string());
}

StatusCode CopyObjectConfined(const std::string& source, const std::string& destination,
                              bool overwrite, const std::string& root) {
    if (source.empty() || destination.empty()) return StatusCode::InvalidPath;
    if (!Exists(source)) return StatusCode::ObjectDoesNotExist;
    const bool intoFolder = IsDirectory(destination);
    const std::string target =
        intoFolder ? ChildPath(destination, GetFileName(source)) : destination;
    if (IsFile(source)) {
        return CopyFileTo(source, target, overwrite);
    }
    if (IsDirectory(source)) {
        if (IsIntoOwnSubtree(source, target)) {
            return StatusCode::FailedToCopyFile;
        }
        return FolderCopy(overwrite, root).Copy(source, target);
    }
    return StatusCode::OK;
}

} // namespace tesra
