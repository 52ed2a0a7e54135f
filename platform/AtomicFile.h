#pragma once

#include <functional>
#include <string>

namespace tesra {

// Replaces the file at `path` with `text` as a whole: written to
// `temporary` beside it (mode 0600, never through a symbolic link), flushed
// to disk, then renamed over it, so that a reader or a crash never finds
// half a file. `beforeRename`, when given, runs between the two steps (a
// test's interruption). False, with the temporary file gone, on a failure.
bool ReplaceFileWhole(const std::string& path, const std::string& temporary,
                      const std::string& text, const std::function<void()>& beforeRename = {});

} // namespace tesra
