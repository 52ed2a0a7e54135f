#pragma once

#include <sys/types.h>

namespace tesra::test {

// Whether the process has ended (gone, or a zombie nobody has waited for).
bool HasEnded(pid_t pid);

} // namespace tesra::test
