#pragma once

namespace tesra {

// Turns SIGTERM and SIGINT into bytes on a pipe, so that a program with a
// loop of its own stops in order instead of being killed. Returns the
// pipe's reading end (non-blocking), the same one on every call; -1 when
// no pipe could be made.
int WatchStopSignals();

} // namespace tesra
