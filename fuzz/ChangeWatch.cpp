#include "fuzz/ChangeWatch.h"

#include <array>
#include <sys/inotify.h>
#include <unistd.h>

namespace tesra::fuzz {

namespace {

// Everything that changes what a snapshot shows; opening and reading do not.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

ChangeWatch::ChangeWatch() : notifications_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

bool ChangeWatch::Watch(const std::string& path) {
    const bool watched =
        notifications_.IsValid() &&
        ::inotify_add_watch(notifications_.Get(), path.c_str(), kChanges | IN_DONT_FOLLOW) >= 0;
    complete_ = complete_ && watched;
    return watched;
}

bool ChangeWatch::Changed() {
    // Where something is not watched every question is answered "changed",
    // so that the caller falls back on comparing snapshots.
    bool changed = !complete_;
    alignas(struct inotify_event) std::array<char, 4096> events;
    while (notifications_.IsValid() &&
           ::read(notifications_.Get(), events.data(), events.size()) > 0)
        changed = true;
    return changed;
}

} // namespace tesra::fuzz
