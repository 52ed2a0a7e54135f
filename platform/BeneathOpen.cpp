#include "platform/BeneathOpen.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tesra {

namespace {

// As many links as the kernel follows in one resolution.
constexpr int kMaxLinks = 40;
// A rename elsewhere during a ".." step makes the kernel ask for a retry.
constexpr int kMaxRetries = 8;

std::deque<std::string> SplitElements(const std::string& text) {
    std::deque<std::string> elements;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('/', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        if (stop > start) elements.push_back(text.substr(start, stop - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // "name/" names a folder: the final "." makes the walk ask for one.
    if (!text.empty() && text.back() == '/' && !elements.empty()) elements.push_back(".");
    return elements;
}

bool ReadLink(int folder, const std::string& name, std::string& target) {
    std::array<char, 4096> buffer;
    const ssize_t length = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<size_t>(length) >= buffer.size()) return false;
    target.assign(buffer.data(), static_cast<size_t>(length));
    return true;
}

// One element-by-element resolution. `folders` holds the descriptors of the
// folders entered below the base, so ".." never asks the file system where
// it leads.
class BeneathWalk {
public:
    BeneathWalk(int base, const std::string& anchor, int flags, mode_t mode)
        : base_(base), anchor_(SplitElements(anchor)), flags_(flags), mode_(mode) {}

    int Open(const std::string& relative) {
        pending_ = SplitElements(relative);
        while (!pending_.empty()) {
            const std::string name = pending_.front();
            pending_.pop_front();
            if (!Step(name)) return -1;
            if (done_.IsValid()) return done_.Release();
        }
        // The path named a folder ("", ".", "a/..", "a/."): open it.
        return ::openat(Current(), ".", flags_ | O_CLOEXEC, mode_);
    }

private:
    int Current() const { return folders_.empty() ? base_ : folders_.back().Get(); }

    bool Step(const std::string& name) {
        if (name == ".") return true;
        if (name == "..") {
            if (folders_.empty()) return Refuse(EXDEV);
            folders_.pop_back();
            return true;
        }
        return pending_.empty() ? LastStep(name) : MiddleStep(name);
    }

    bool MiddleStep(const std::string& name) {
        FileDescriptor entry(::openat(Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!entry.IsValid() || ::fstat(entry.Get(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode)) return FollowLink(name);
        if (!S_ISDIR(info.st_mode)) return Refuse(ENOTDIR);
        folders_.push_back(std::move(entry));
        return true;
    }

    bool LastStep(const std::string& name) {
        const bool follow = (flags_ & O_NOFOLLOW) == 0;
        FileDescriptor entry(
            ::openat(Current(), name.c_str(), flags_ | O_NOFOLLOW | O_CLOEXEC, mode_));
        if (!entry.IsValid()) {
            // O_NOFOLLOW on a link gives ELOOP, or ENOTDIR with O_DIRECTORY
            // (O_EXCL never follows one).
            const int error = errno;
            if (follow && (error == ELOOP || error == ENOTDIR) && (flags_ & O_EXCL) == 0 &&
                IsLink(name)) {
                return FollowLink(name);
            }
            return Refuse(error);
        }
        struct stat info {};
        if (follow && (flags_ & O_PATH) && ::fstat(entry.Get(), &info) == 0 &&
            S_ISLNK(info.st_mode)) {
            return FollowLink(name);
        }
        done_ = std::move(entry);
        return true;
    }

    bool IsLink(const std::string& name) const {
        struct stat info {};
        return ::fstatat(Current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISLNK(info.st_mode);
    }

    // The link's target takes its place in what is left to resolve.
    bool FollowLink(const std::string& name) {
        std::string target;
        if (++links_ > kMaxLinks) return Refuse(ELOOP);
        if (!ReadLink(Current(), name, target)) return false;
        if (target.empty()) return Refuse(ENOENT);
        std::deque<std::string> elements = SplitElements(target);
        if (target.front() == '/' && !Reanchor(elements)) return Refuse(EXDEV);
        if (elements.empty()) elements.push_back(".");
        pending_.insert(pending_.begin(), elements.begin(), elements.end());
        return true;
    }

    // An absolute target inside the folder: its elements after the
    // folder's own, resolved from the folder again.
    bool Reanchor(std::deque<std::string>& elements) {
        if (anchor_.empty() || elements.size() < anchor_.size() ||
            !std::equal(anchor_.begin(), anchor_.end(), elements.begin())) {
            return false;
        }
        elements.erase(elements.begin(), elements.begin() + static_cast<long>(anchor_.size()));
        folders_.clear();
        return true;
    }

    static bool Refuse(int error) {
        errno = error;
        return false;
    }

    int base_;
    std::deque<std::string> anchor_;
    int flags_;
    mode_t mode_;
    int links_ = 0;
    std::deque<std::string> pending_;
    std::vector<FileDescriptor> folders_;
    FileDescriptor done_;
};

int OpenBeneathByKernel(int base, const std::string& relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* path = relative.empty() ? "." : relative.c_str();
    for (int attempt = 0;; ++attempt) {
        const long fd = ::syscall(SYS_openat2, base, path, &how, sizeof(how));
        if (fd >= 0 || errno != EAGAIN || attempt == kMaxRetries) return static_cast<int>(fd);
    }
}

} // namespace

namespace {

// False once the kernel has said it has no beneath-resolution.
std::atomic<bool> kernelHasIt{true};
std::atomic<uint64_t> kernelAnswers{0};
std::atomic<uint64_t> walkAnswers{0};

} // namespace

int OpenBeneathByWalk(int base, const std::string& anchor, const std::string& relative, int flags,
                      mode_t mode) {
    ++walkAnswers;
    if (!relative.empty() && relative.front() == '/') {
        errno = EXDEV;
        return -1;
    }
    return BeneathWalk(base, anchor, flags, mode).Open(relative);
}

void UseBeneathWalkOnlyForTesting(bool walkOnly) { kernelHasIt = !walkOnly; }

BeneathForms BeneathFormsUsed() { return {kernelAnswers.load(), walkAnswers.load()}; }

// Whether the kernel's EPERM was its refusal of the call itself (a sandbox
// that forbids it) rather than of this open: asked with an open nothing
// else refuses.
bool IsCallRefused(int base) {
    const int fd = OpenBeneathByKernel(base, "", O_PATH, 0);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == EPERM || errno == ENOSYS;
}

int OpenBeneath(int base, const std::string& anchor, const std::string& relative, int flags,
                mode_t mode) {
    if (kernelHasIt.load(std::memory_order_relaxed)) {
        const int fd = OpenBeneathByKernel(base, relative, flags, mode);
        const int error = fd < 0 ? errno : 0;
        const bool absent = error == ENOSYS || (error == EPERM && IsCallRefused(base));
        if (!absent) {
            // The kernel refuses every absolute link; the walk takes those
            // that lead back inside.
            if (error == EXDEV && !anchor.empty()) {
                return OpenBeneathByWalk(base, anchor, relative, flags, mode);
            }
            ++kernelAnswers;
            errno = error;
            return fd;
        }
        // A kernel without the call, or one that may not be asked: the walk
        // from now on.
        kernelHasIt.store(false, std::memory_order_relaxed);
    }
    return OpenBeneathByWalk(base, anchor, relative, flags, mode);
}

} // namespace tesra
