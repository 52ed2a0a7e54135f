#pragma once

#include <functional>
#include <string>

namespace tesra {

// Who is told when a request removes, moves or replaces what lies at a
// path: the path as the storage folder resolves it (its canonical form), a
// folder standing for everything below it. The program hands in the
// listener of what it keeps per path (the thumbnail cache); there is one.
using ChangedPathListener = std::function<void(const std::string& path)>;

void SetChangedPathListener(ChangedPathListener listener);
void NoteChangedPath(const std::string& path);

} // namespace tesra
