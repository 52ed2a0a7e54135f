#pragma once

#include <string>

namespace tesra::fuzz {

// A description of a folder tree, read straight from the kernel with no
// buffer of the C library's: every entry's name and type in name order, a
// link's target, a small file's bytes (a larger one's size), and what a
// folder holds, down to `depth` levels. Two equal snapshots mean nothing a
// request could have done shows; "" when the folder cannot be read.
std::string SnapshotFolder(const std::string& folder, int depth);

} // namespace tesra::fuzz
