#pragma once

#include "link/IJson.h"
#include "link/StatusCode.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tesra {

// Metadata of one file or folder: in replies it describes an object, in
// multi-path requests it is the item the client sent, updated with the
// outcome. Every value goes to JSON as a string.
class ObjectInfo : public IJson {
public:
    ObjectInfo() = default;
    virtual ~ObjectInfo() = default;
    ObjectInfo(const ObjectInfo&) = default;
    ObjectInfo& operator=(const ObjectInfo&) = default;

    void ToJson(JsonValue& value, JsonAllocator& allocator) const override;
    bool FromJson(const JsonValue& value) override;

    // Every field back to its default.
    void Reset() { *this = ObjectInfo(); }

    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    std::string GetPath() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }
    const std::string& GetIsFile() const { return isFile_; }
    void SetIsFile(const std::string& isFile) { isFile_ = isFile; }
    const std::string& GetSize() const { return size_; }
    void SetSize(const std::string& size) { size_ = size; }
    uint64_t GetLastModified() const { return lastModified_; }
    void SetLastModified(uint64_t seconds) { lastModified_ = seconds; }
    const std::string& GetHash() const { return hash_; }
    void SetHash(const std::string& hash) { hash_ = hash; }
    const std::string& GetOverwrite() const { return overwrite_; }
    void SetOverwrite(const std::string& overwrite) { overwrite_ = overwrite; }
    const std::string& GetStatus() const { return status_; }
    void SetStatus(const std::string& status) { status_ = status; }
    void SetStatus(StatusCode status) { status_ = StatusCodeName(status); }
    const std::string& GetDestinationPath() const { return destinationPath_; }
    void SetDestinationPath(const std::string& path) { destinationPath_ = path; }

private:
    std::string name_;
    std::string path_;
    std::string isFile_ = "0";
    std::string size_;
    uint64_t lastModified_ = 0;
    std::string hash_;
    std::string overwrite_ = "0";
    std::string status_ = "InvalidPath";
    std::string destinationPath_;
};

// Fills the record from the disk: name, storage path relative to the root,
// kind, size and modification time. `path` has passed the resolution or
// names an object just created at a checked place.
StatusCode FillObjectInfo(const std::string& path, const std::string& root, ObjectInfo& info);

// The same from a status already read (following links) and the storage
// path already known, as a listing has them.
StatusCode FillObjectInfo(const struct stat& status, const std::string& name,
                          const std::string& storagePath, ObjectInfo& info);

} // namespace tesra
