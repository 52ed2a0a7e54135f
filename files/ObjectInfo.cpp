/*
 * Carries an object's metadata between the disk, the record and JSON. The FillObjectInfo that
 * takes a path reads the status, works out the name and storage path and passes them to the one
 * that takes a status, which sets the fields. On failure both change the status alone and leave
 * the other fields as they were.
 */
#include "files/ObjectInfo.h"

#include "files/PathNames.h"
#include "files/StoragePath.h"
#include "platform/PathText.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace tesra {

namespace {

// Base-10 signed conversion as the standard library's stoll does it: blanks
// skipped, digits up to the first other character; 0 when nothing usable.
uint64_t ParseSeconds(const std::string& text) {
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would turn a good
    // value into 0. "12abc" gives 12; "abc" leaves end at the start and gives 0.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE) {
        return 0;
    }
    return static_cast<uint64_t>(value);
}

// The root as the path is written: lexically for paths built by joining,
// canonically for resolved paths (a root reached through a link).
std::string RootFor(const std::string& path, const std::string& root) {
    // With a root "/data" that links to "/mnt/d", "/data/a" is measured from "/data" and
    // "/mnt/d/a" from "/mnt/d"; both give "a".
    return IsInside(path, root) ? root : CanonicalRoot(root);
}

} // namespace

void ObjectInfo::ToJson(JsonValue& value, JsonAllocator& allocator) const {
    value.SetObject();
    AddStringMember(value, "name", name_, allocator);
    AddStringMember(value, "path", path_, allocator);
    AddStringMember(value, "isFile", isFile_, allocator);
    AddStringMember(value, "size", size_, allocator);
    AddStringMember(value, "lastModified", std::to_string(lastModified_), allocator);
    AddStringMember(value, "hash", hash_, allocator);
    AddStringMember(value, "overwrite", overwrite_, allocator);
    AddStringMember(value, "status", status_, allocator);
    AddStringMember(value, "destinationPath", destinationPath_, allocator);
    AddStringMember(value, "absolutePath", path_, allocator);
}

bool ObjectInfo::FromJson(const JsonValue& value) {
    ReadJsonString(value, "name", name_);
    ReadJsonString(value, "path", path_);
    ReadJsonString(value, "isFile", isFile_);
    ReadJsonString(value, "size", size_);
    // Starts empty, so if nothing is read into it the time becomes 0 and the earlier one is not
    // kept.
    std::string lastModified;
    ReadJsonString(value, "lastModified", lastModified);
    lastModified_ = ParseSeconds(lastModified);
    ReadJsonString(value, "hash", hash_);
    ReadJsonString(value, "overwrite", overwrite_);
    ReadJsonString(value, "status", status_);
    ReadJsonString(value, "destinationPath", destinationPath_);
    return true;
}

StatusCode FillObjectInfo(const std::string& path, const std::string& root, ObjectInfo& info) {
    struct stat status {};
    StatusCode result = StatusCode::OK;
    if (path.empty()) {
        result = StatusCode::InvalidPath;
    } else if (!IsValidPathText(path) || ::stat(path.c_str(), &status) != 0) {
        // Any failure of stat ends here, a refused access as well as a missing object.
        result = StatusCode::ObjectDoesNotExist;
    } else {
        // stat followed links, so a link appears under its own name with its target's kind, size
        // and time.
        return FillObjectInfo(status, GetFileName(path),
                              ToStoragePath(RelativePath(path, RootFor(path, root))), info);
    }
    info.SetStatus(result);
    return result;
}

StatusCode FillObjectInfo(const struct stat& status, const std::string& name,
                          const std::string& storagePath, ObjectInfo& info) {
    StatusCode result = StatusCode::OK;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        result = StatusCode::UnknownFile;
    } else {
        info.SetName(name);
        info.SetPath(storagePath);
        // A folder leaves isFile and size untouched, and a time before 1970 leaves lastModified
        // untouched, so the record should come in with its defaults: "0", empty and 0.
        if (S_ISREG(status.st_mode)) {
            info.SetIsFile("1");
            info.SetSize(std::to_string(status.st_size));
        }
        if (status.st_mtim.tv_sec >= 0) {
            info.SetLastModified(static_cast<uint64_t>(status.st_mtim.tv_sec));
        }
    }
    info.SetStatus(result);
    return result;
}

} // namespace tesra
