#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tesra {

// Opens `relative` beneath the folder held by `base`, as openat(2) would,
// except that no step may leave that folder: a ".." above it or a link
// whose target lies outside fails with EXDEV. Links inside are followed,
// the last element's too unless `flags` holds O_NOFOLLOW. A link with an
// absolute target is followed only when the target starts with `anchor`,
// the folder's own canonical path (an empty anchor refuses them all); the
// rest of it is then resolved beneath the folder too. An empty `relative`
// names the folder itself. Returns the new descriptor (close-on-exec), or
// -1 with errno set.
//
// The kernel's own beneath-resolution is used where it exists; elsewhere,
// and for absolute links, an element-by-element walk of O_NOFOLLOW opens.
// Only a kernel that does not know the call (ENOSYS), or a sandbox that
// forbids it (EPERM for an open nothing else refuses), makes the process
// walk from then on; any other failure is the open's own answer.
int OpenBeneath(int base, const std::string& anchor, const std::string& relative, int flags,
                mode_t mode = 0);

// Tests run everything above through the walk alone, as on a kernel
// without beneath-resolution; the program never calls this.
void UseBeneathWalkOnlyForTesting(bool walkOnly);

// How many opens each form has answered in this process: the kernel's
// resolution, and the walk. Tests ask which form served.
struct BeneathForms {
    uint64_t kernel = 0;
    uint64_t walk = 0;
};
BeneathForms BeneathFormsUsed();

// The walk alone, whatever the kernel offers: the tests run both forms.
int OpenBeneathByWalk(int base, const std::string& anchor, const std::string& relative, int flags,
                      mode_t mode = 0);

} // namespace tesra
