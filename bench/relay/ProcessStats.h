#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tesra::bench {

// What the kernel reports of another process (Linux /proc).
uint64_t ResidentKiB(pid_t pid);     // VmRSS
uint64_t PeakResidentKiB(pid_t pid); // VmHWM
// Starts the peak over from the present resident size.
bool ResetPeakResident(pid_t pid);
// User and system CPU time used so far.
double CpuSeconds(pid_t pid);

} // namespace tesra::bench
