#include "thumbnailer/Confinement.h"

#include <seccomp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace tesra {

namespace {

constexpr rlim_t kAddressSpace = rlim_t{2} << 30;
constexpr rlim_t kCpuSeconds = 10;

// Read by the signal handler: set once before the filter goes in.
int confinedSource = -1;
char confinedSourcePath[40];

bool IsSourcePath(const char* path) {
    if (path == nullptr) return false;
    size_t i = 0;
    for (; confinedSourcePath[i] != '\0'; ++i) {
        if (path[i] != confinedSourcePath[i]) return false;
    }
    return path[i] == '\0';
}

long Raw(long result) { return result == -1 ? -errno : result; }

#if defined(__x86_64__)
// The calls the filter traps come here: an open of the source's own name
// gets a copy of the source, `fstat` through `newfstatat` is done by
// descriptor, and anything else fails as if denied.
void OnTrappedCall(int, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    long result = -EACCES;
    const char* path = nullptr;
    long flags = 0;
    if (info->si_syscall == SYS_openat) {
        path = reinterpret_cast<const char*>(regs[REG_RSI]);
        flags = regs[REG_RDX];
    } else if (info->si_syscall == SYS_open) {
        path = reinterpret_cast<const char*>(regs[REG_RDI]);
        flags = regs[REG_RSI];
    } else if (info->si_syscall == SYS_newfstatat) {
        const char* name = reinterpret_cast<const char*>(regs[REG_RSI]);
        if (name != nullptr && name[0] == '\0' && (regs[REG_R10] & AT_EMPTY_PATH) != 0) {
            result = Raw(syscall(SYS_fstat, regs[REG_RDI], regs[REG_RDX]));
        }
    }
    if (path != nullptr && (flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0 &&
        IsSourcePath(path)) {
        // A copy shares the source's position: each open starts it afresh.
        result = Raw(syscall(SYS_fcntl, confinedSource, F_DUPFD_CLOEXEC, 0));
        if (result >= 0) syscall(SYS_lseek, result, 0, SEEK_SET);
    }
    regs[REG_RAX] = result;
    errno = savedErrno;
}
#define BRUMET_TRAPS_OPEN 1
#endif

bool SetLimit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

bool LimitResources() {
    return SetLimit(RLIMIT_AS, kAddressSpace) && SetLimit(RLIMIT_CPU, kCpuSeconds) &&
           SetLimit(RLIMIT_FSIZE, 0) && SetLimit(RLIMIT_CORE, 0) &&
           ::prctl(PR_SET_DUMPABLE, 0) == 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// The calls a decoder makes once its libraries are loaded.
constexpr int kAllowed[] = {
    SCMP_SYS(read),
    SCMP_SYS(readv),
    SCMP_SYS(pread64),
    SCMP_SYS(preadv),
    SCMP_SYS(write),
    SCMP_SYS(writev),
    SCMP_SYS(lseek),
    SCMP_SYS(fstat),
    SCMP_SYS(close),
    SCMP_SYS(dup),
    SCMP_SYS(fcntl),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(brk),
    SCMP_SYS(madvise),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(nanosleep),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(getrandom),
    SCMP_SYS(sysinfo),
    SCMP_SYS(uname),
    SCMP_SYS(getrlimit),
};

// Threads may be started, processes may not; the newer `clone3` hides its
// flags from the filter, so it reports itself missing and the C library
// falls back to `clone`.
bool AllowThreadsOnly(scmp_filter_ctx filter) {
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                            SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0 &&
           seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
           // Reading its own limits, as thread start-up does; never setting them.
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1,
                            SCMP_A2(SCMP_CMP_EQ, 0)) == 0 &&
           // Signals only to itself (abort), never to another process.
           seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                            SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid()))) == 0;
}

bool TrapOpens(scmp_filter_ctx filter) {
#ifdef BRUMET_TRAPS_OPEN
    struct sigaction action {};
    action.sa_sigaction = OnTrappedCall;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
    for (const int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(newfstatat)}) {
        if (seccomp_rule_add(filter, SCMP_ACT_TRAP, call, 0) != 0) return false;
    }
#else
    (void)filter;
#endif
    return true;
}

// The filter as it will go in: everything denied but what is listed.
scmp_filter_ctx BuildFilter() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (filter == nullptr) return nullptr;
    bool built = AllowThreadsOnly(filter) && TrapOpens(filter);
    for (const int call : kAllowed) {
        built = built && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    }
    if (!built) {
        seccomp_release(filter);
        return nullptr;
    }
    return filter;
}

} // namespace

DecoderConfinement::~DecoderConfinement() {
    if (filter_ != nullptr) seccomp_release(filter_);
}

bool DecoderConfinement::Prepare() {
    if (!LimitResources()) return false;
    filter_ = BuildFilter();
    return filter_ != nullptr;
}

bool DecoderConfinement::Enter(int source) {
    if (filter_ == nullptr) return false;
    confinedSource = source;
    std::snprintf(confinedSourcePath, sizeof confinedSourcePath, "/proc/self/fd/%d", source);
    return seccomp_load(filter_) == 0;
}

bool EnterConfinement(int source) {
    DecoderConfinement confinement;
    return confinement.Prepare() && confinement.Enter(source);
}

const char* ConfinedSourcePath() { return confinedSourcePath; }

} // namespace tesra
