/*
 * Gets the JPEG thumbnail of an open file from a separate helper process and turns its answer into
 * a status. Make hands the request to Ask, which opens a pipe for this one reply, passes the
 * source and the writing end over the helper's socket through Send, then reads until the pipe
 * ends. mutex_ guards the process and its socket but is let go before the reply is read, so one
 * slow picture does not hold up sending others.
 */
#include "transfer/ThumbnailHelper.h"

#include "platform/HelperPath.h"
#include "platform/Logging.h"
#include "thumbnailer/ThumbnailProtocol.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesra {

namespace {

// The decoder stops itself sooner; this covers a helper that hangs.
constexpr auto kReplyDeadline = std::chrono::seconds(20);
// A reply larger than this is not a thumbnail.
constexpr uint64_t kMaxReplyBytes = uint64_t{64} << 20;

// Separate from mutex_, which Send already holds when it calls Program; SetProgram takes only this
// one.
std::mutex programMutex;
std::string configuredProgram;

std::string Program() {
    std::lock_guard<std::mutex> lock(programMutex);
    if (configuredProgram.empty()) configuredProgram = ThumbnailHelper::DefaultProgram();
    return configuredProgram;
}

// Reads the whole reply, or stops at the deadline.
bool ReadReply(int fd, std::string& reply) {
    const auto deadline = std::chrono::steady_clock::now() + kReplyDeadline;
    char buffer[64 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is worked out anew each round, so a helper that trickles bytes cannot
        // stretch the wait past the deadline.
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        reply.append(buffer, static_cast<size_t>(n));
        if (reply.size() > kMaxReplyBytes) return false;
    }
}

// The outcome, the length, and exactly that many bytes.
bool IsWholeReply(const std::string& reply) {
    uint64_t length = 0;
    if (reply.size() < 1 + sizeof length) return false;
    std::memcpy(&length, reply.data() + 1, sizeof length);
    // One outcome byte and eight of length come first: a length of 5000 needs a reply of exactly
    // 5009 bytes.
    return reply.size() == 1 + sizeof length + length;
}

// Needs a reply that IsWholeReply has passed, since the header is taken here without a check. An
// outcome not listed ends as Unsupported, and so does Made with no bytes.
StatusCode StatusOfReply(const std::string& reply, std::vector<unsigned char>& jpeg) {
    const size_t header = 1 + sizeof(uint64_t);
    switch (static_cast<ThumbnailOutcome>(reply[0])) {
    case ThumbnailOutcome::Made:
        jpeg.assign(reply.begin() + header, reply.end());
        return jpeg.empty() ? StatusCode::Unsupported : StatusCode::OK;
    case ThumbnailOutcome::InvalidSize:
    case ThumbnailOutcome::TooManyPixels: return StatusCode::InvalidPictureSize;
    case ThumbnailOutcome::Unsupported: break;
    }
    return StatusCode::Unsupported;
}

// One request as one packet, with the source and the reply pipe attached.
bool SendRequest(int socket, const ThumbnailRequest& request, int source, int reply) {
    iovec data{const_cast<ThumbnailRequest*>(&request), sizeof request};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    // The descriptors carry no labels, so their order tells the receiver which is which. The
    // kernel passes duplicates: the caller's own stay open and remain its to close.
    const int fds[2] = {source, reply};
    std::memcpy(CMSG_DATA(header), fds, sizeof fds);
    ssize_t n;
    do {
        // Without MSG_NOSIGNAL, sending to a helper that has gone could end this process by
        // SIGPIPE; this way it is a plain failure that Send can act on.
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof request);
}

} // namespace

ThumbnailHelper& ThumbnailHelper::Shared() {
    static ThumbnailHelper helper;
    return helper;
}

std::string ThumbnailHelper::DefaultProgram() { return HelperProgramPath(kThumbnailHelperName); }

// A helper already running is left as it is: the path counts from the next start. An empty one
// brings the default back.
void ThumbnailHelper::SetProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(programMutex);
    configuredProgram = program;
}

bool ThumbnailHelper::Send(int source, int reply, ThumbnailRequest request) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<std::string> environment = {std::string(kPixelLimitVariable) + "=" +
                                                  std::to_string(kMaxThumbnailSourcePixels)};
    // A helper that has gone (killed, or out of memory) is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!process_.IsStarted() &&
            !process_.Start(Program(), kThumbnailHelperSocket, environment)) {
            LOG(error) << "Thumbnail helper could not be started";
            return false;
        }
        if (SendRequest(process_.Socket(), request, source, reply)) return true;
        process_.Stop();
    }
    return false;
}

pid_t ThumbnailHelper::PidForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    return process_.Pid();
}

StatusCode ThumbnailHelper::Make(int source, int maxWidth, int maxHeight,
                                 std::vector<unsigned char>& jpeg) {
    ThumbnailRequest request;
    request.maxWidth = maxWidth;
    request.maxHeight = maxHeight;
    // A reply cut short by the helper's own end (not the decoder's) is
    // asked again of a fresh helper: the source was never decoded.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string reply;
        if (Ask(source, request, reply)) return StatusOfReply(reply, jpeg);
        // With the helper still running, a missed deadline or a malformed reply is not asked
        // again, which could cost a second full wait.
        if (!HelperHasEnded()) break;
    }
    LOG(warning) << "Thumbnail helper gave no whole reply";
    return StatusCode::Unsupported;
}

bool ThumbnailHelper::Ask(int source, const ThumbnailRequest& request, std::string& reply) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of any program started meanwhile by another thread: a stray
    // copy of the writing end would keep the reply from ending.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    FileDescriptor replyReader(ends[0]);
    FileDescriptor replyWriter(ends[1]);
    if (!Send(source, replyWriter.Get(), request)) return false;
    // The decoder holds the only writing end now, so its end ends the reply.
    replyWriter.Reset();
    return ReadReply(replyReader.Get(), reply) && IsWholeReply(reply);
}

bool ThumbnailHelper::HelperHasEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return process_.HasEnded(200);
}

} // namespace tesra
