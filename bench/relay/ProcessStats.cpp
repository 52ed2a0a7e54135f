/*
 * Reads another process's memory and CPU figures from the text files under /proc, and sums CPU
 * time over wrapped calls. Every query opens its file afresh, and a missing file or entry gives 0
 * rather than an error. The meter samples CpuSeconds before and after a call and keeps the
 * difference.
 */
#include "bench/relay/ProcessStats.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tesra::bench {

namespace {

std::string ProcFile(pid_t pid, const char* name) {
    return "/proc/" + std::to_string(pid) + "/" + name;
}

uint64_t StatusValueKiB(pid_t pid, const std::string& key) {
    std::ifstream status(ProcFile(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        // Comparing the colon too keeps a key from matching a longer name that starts with it.
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::stoull(line.substr(key.size() + 1));
        }
    }
    return 0;
}

} // namespace

uint64_t ResidentKiB(pid_t pid) { return StatusValueKiB(pid, "VmRSS"); }

uint64_t PeakResidentKiB(pid_t pid) { return StatusValueKiB(pid, "VmHWM"); }

bool ResetPeakResident(pid_t pid) {
    std::ofstream clear(ProcFile(pid, "clear_refs"));
    clear << "5";
    // The text may sit in the stream's buffer until the flush, so only then is it known whether
    // the kernel took it.
    return static_cast<bool>(clear.flush());
}

double CpuSeconds(pid_t pid) {
    std::ifstream stat(ProcFile(pid, "stat"));
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: the fields are counted after it.
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    // Skips the parenthesis and the space, so the first word read is field 3, which is why the
    // index starts there.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    // Fields 14 and 15 are in clock ticks: 250 ticks at 100 per second give 2.5 seconds.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t PidFromFile(const std::string& path) {
    std::ifstream file(path);
    long pid = 0;
    return file >> pid && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool CpuMeter::Around(const std::function<bool()>& work) {
    if (pid_ <= 0) return work();
    const double before = CpuSeconds(pid_);
    const bool ok = work();
    seconds_ += CpuSeconds(pid_) - before;
    ++calls_;
    return ok;
}

double CpuMeter::SecondsPerGiB(size_t mib) const {
    if (calls_ == 0 || mib == 0) return 0;
    // Two calls of 512 MiB that used 3 seconds in all moved 1 GiB, giving 3.
    return seconds_ / (calls_ * static_cast<double>(mib) / 1024);
}

} // namespace tesra::bench
