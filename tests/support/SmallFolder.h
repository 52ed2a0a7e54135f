#pragma once

#include <string>

namespace tesra::test {

// A size-limited file system (tmpfs) mounted over an existing folder, for
// failures root cannot bypass: a full disk and a read-only folder. Mounting
// needs the privilege to mount; without it `IsMounted` is false. Unmounted
// when the object goes.
class SmallFolder {
public:
    SmallFolder(std::string path, size_t bytes);
    ~SmallFolder();
    SmallFolder(const SmallFolder&) = delete;
    SmallFolder& operator=(const SmallFolder&) = delete;

    bool IsMounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // Remounts it read-only (writes fail with EROFS, for root too) or writable.
    bool SetReadOnly(bool readOnly);

private:
    std::string path_;
    size_t bytes_;
    bool mounted_ = false;
    std::string error_;
};

} // namespace tesra::test
