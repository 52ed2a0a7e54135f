#pragma once

#include "link/StatusCode.h"

#include <cstdint>
#include <string>

namespace tesra {

// Existence and kind, links followed (a dangling link does not exist).
bool Exists(const std::string& path);
bool IsFile(const std::string& path);
bool IsDirectory(const std::string& path);
// Whether anything, a dangling link included, is at the path.
bool IsPresent(const std::string& path);
bool IsSymbolicLink(const std::string& path);

StatusCode GetFileSize(const std::string& path, uint64_t& size);
// Capacity and free bytes of the volume holding the path.
StatusCode GetSpaceInfo(const std::string& path, uint64_t& capacity, uint64_t& free);
// Last-write time in whole seconds since 1970-01-01 UTC.
bool GetLastModified(const std::string& path, uint64_t& seconds);
StatusCode SetLastModified(const std::string& path, int64_t seconds);

} // namespace tesra
