#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tesra::bench {

struct BenchOptions {
    std::string certificate; // the relay's chain, PEM
    std::string privateKey;
    uint16_t brumetPort = 30603;
    uint16_t referencePort = 0;
    pid_t hostPid = 0;
    // Where the reference link's process number is written once it started
    // (it starts after this program); empty when its CPU is not read.
    std::string referencePidFile;
    std::string fileKey; // 64 hex digits
    // The storage folder both links serve; the upload cases clear their
    // target in it between runs.
    std::string storage;
    size_t sizeMiB = 1024;
    int warmups = 1;
    int runs = 3;
    int heartbeatSeconds = 60;
    int heartbeatInterval = 10;
    std::vector<std::string> cases;
};

// False (after printing the usage) when the command line is not usable.
bool ParseBenchOptions(int argc, char** argv, BenchOptions& options);

} // namespace tesra::bench
