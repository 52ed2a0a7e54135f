#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tesra::bench {

// What the kernel reports of another process (Linux /proc).
uint64_t ResidentKiB(pid_t pid);     // VmRSS
uint64_t PeakResidentKiB(pid_t pid); // VmHWM
// Starts the peak over from the present resident size.
bool ResetPeakResident(pid_t pid);
// User and system CPU time used so far.
double CpuSeconds(pid_t pid);
// The process number a file holds as decimal text; 0 when it holds none.
pid_t PidFromFile(const std::string& path);

// The CPU time one process spends in the calls it is put around.
class CpuMeter {
public:
    explicit CpuMeter(pid_t pid) : pid_(pid) {}
    bool Around(const std::function<bool()>& work);
    // Seconds per GiB when each call moved `mib`; 0 with no process or call.
    double SecondsPerGiB(size_t mib) const;

private:
    pid_t pid_;
    double seconds_ = 0;
    int calls_ = 0;
};

} // namespace tesra::bench
