#pragma once

#include <string>

namespace tesra {

// What makes a step survive a power cut, not only a kill: a file's bytes
// reach the disk before a rename publishes it, and a folder's entries
// (the rename itself) reach it after.

// The file's bytes and size on disk; false when the disk refused them.
bool FlushFile(int fd);
// The entries of the folder held by `folder` (any descriptor of it, one
// opened only as a path included) on disk. A file system that cannot flush
// a folder counts as flushed.
bool FlushFolder(int folder);
// The same for the folder that holds `path`.
bool FlushParentFolder(const std::string& path);

} // namespace tesra
