/*
 * Holds one share as a plain value that can be copied, kept in a map and passed as JSON through
 * IJson. The setters store what they are given without checking it.
 */
#pragma once

#include "link/IJson.h"

#include <map>
#include <string>

namespace tesra {

// One shared file or folder: the identifier the service chose, the
// object's storage path, and whether requests through it may change it.
class Share : public IJson {
public:
    Share() = default;
    // The strings are taken by value and moved in, so passing temporaries costs no copy.
    Share(std::string shareId, std::string path, bool isFile, bool isWritable)
        : shareId_(std::move(shareId)), path_(std::move(path)), isFile_(isFile),
          isWritable_(isWritable) {}
    virtual ~Share() = default;
    Share(const Share&) = default;
    Share& operator=(const Share&) = default;

    void ToJson(JsonValue& value, JsonAllocator& allocator) const override;
    bool FromJson(const JsonValue& value) override;

    // The reference is valid only while the share lives; GetPath returns a copy instead.
    const std::string& GetShareId() const { return shareId_; }
    void SetShareId(const std::string& id) { shareId_ = id; }
    std::string GetPath() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }
    bool IsFile() const { return isFile_; }
    void SetIsFile(bool isFile) { isFile_ = isFile; }
    bool IsWritable() const { return isWritable_; }
    void SetIsWritable(bool isWritable) { isWritable_ = isWritable; }

private:
    std::string shareId_;
    std::string path_;
    bool isFile_ = false;
    // A share not filled in yet counts as not writable.
    bool isWritable_ = false;
};

using ShareMap = std::map<std::string, Share>;

} // namespace tesra
