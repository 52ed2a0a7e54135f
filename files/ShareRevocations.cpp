/*
 * Keeps one process-wide listener behind a mutex and hands it each non-empty list of revoked share
 * identifiers.
 */
#include "files/ShareRevocations.h"

#include <mutex>

namespace tesra {

namespace {

std::mutex listenerLock;
ShareRevocationListener listener;

} // namespace

void SetShareRevocationListener(ShareRevocationListener revoked) {
    std::lock_guard<std::mutex> guard(listenerLock);
    listener = std::move(revoked);
}

void NoteRevokedShares(const std::vector<std::string>& shareIds) {
    if (shareIds.empty()) return;
    ShareRevocationListener told;
    {
        // Copied under the lock but called after it, so a listener may itself set another.
        std::lock_guard<std::mutex> guard(listenerLock);
        told = listener;
    }
    if (told) told(shareIds);
}

} // namespace tesra
