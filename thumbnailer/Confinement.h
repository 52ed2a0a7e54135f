#pragma once

namespace tesra {

// Confines the calling process before it reads untrusted input, for good:
// - resource limits: address space, CPU time, no file written, no core;
// - no new privileges, and a system-call filter that allows computing,
//   memory, threads and reading or writing descriptors already open, and
//   nothing else: no file opened, no socket, no process started or signalled;
// - the one file it may still "open" is `source`, by its /proc/self/fd name:
//   such an open returns a copy of that descriptor, and any other open fails.
// False when the filter could not be installed; the caller must then stop.
bool EnterConfinement(int source);

// The same in two steps, so that a decoder can be made ready before its
// request comes: Prepare sets the limits and builds the filter (the
// process still reads and receives freely), Enter puts the filter in force.
class DecoderConfinement {
public:
    DecoderConfinement() = default;
    ~DecoderConfinement();
    DecoderConfinement(const DecoderConfinement&) = delete;
    DecoderConfinement& operator=(const DecoderConfinement&) = delete;

    bool Prepare();
    // False when not prepared or when the filter could not be installed.
    bool Enter(int source);

private:
    void* filter_ = nullptr;
};

// Where a confined decoder finds its source.
const char* ConfinedSourcePath();

} // namespace tesra
