/*
 * Holds one process-wide listener behind a lock and passes changed paths to it.
 */
#include "files/ChangedPaths.h"

#include <mutex>

namespace tesra {

namespace {

std::mutex listenerLock;
ChangedPathListener listener;

} // namespace

void SetChangedPathListener(ChangedPathListener changed) {
    std::lock_guard<std::mutex> guard(listenerLock);
    listener = std::move(changed);
}

void NoteChangedPath(const std::string& path) {
    ChangedPathListener told;
    {
        std::lock_guard<std::mutex> guard(listenerLock);
        // Copied so that the call runs unlocked: a listener may set another one.
        told = listener;
    }
    if (told) told(path);
}

} // namespace tesra
