#pragma once

#include <functional>

namespace tesra::test {

// Runs `body` without the privileges that let root ignore file permissions:
// as root, in a child process switched to the user "nobody"; otherwise in
// this process. Returns what `body` returned, or -1 when it could not run.
int RunUnprivileged(const std::function<int()>& body);

} // namespace tesra::test
