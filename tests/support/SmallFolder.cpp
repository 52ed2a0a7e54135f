/*
 * Mounts a tmpfs of a fixed size over the folder when built and detaches it when destroyed,
 * keeping the outcome as a flag and an error text. Later remounts switch it between read-only and
 * writable.
 */
#include "tests/support/SmallFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace tesra::test {

namespace {

std::string SizeOption(size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0755"; }

} // namespace

SmallFolder::SmallFolder(std::string path, size_t bytes) : path_(std::move(path)), bytes_(bytes) {
    const std::string options = SizeOption(bytes_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
}

SmallFolder::~SmallFolder() {
    // A lazy detach succeeds even while files below are still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool SmallFolder::SetReadOnly(bool readOnly) {
    const std::string options = SizeOption(bytes_);
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

} // namespace tesra::test
