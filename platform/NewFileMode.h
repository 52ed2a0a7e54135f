#pragma once

#include <sys/types.h>

namespace tesra {

// The mode a new file of the user's gets, as any program's would: 0666
// less the process's umask (read without changing it).
mode_t NewFileMode();

} // namespace tesra
