#pragma once

#include "platform/FileDescriptor.h"

#include <string>

namespace tesra::fuzz {

// Tells whether anything changed in the watched folders (their entries, or
// the files and folders directly in them) or in a watched file since it was
// last asked, through the kernel's change notifications: one system call
// when nothing did, where comparing snapshots reads every entry. Reading
// never counts as a change. A folder removed and made again must be watched
// again.
class ChangeWatch {
public:
    ChangeWatch();

    // False when the kernel refused (no such path, no notifications left):
    // from then on every change is assumed.
    bool Watch(const std::string& path);
    // Whether a change was noticed since the last call; forgets it.
    bool Changed();

private:
    FileDescriptor notifications_;
    bool complete_ = true;
};

} // namespace tesra::fuzz
