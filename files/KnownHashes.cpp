/*
 * Keeps digests in a map keyed by file identity. A changed size or change time makes a different
 * key, so the older digest is no longer found.
 */
#include "files/KnownHashes.h"

namespace tesra {

KnownHashes::Identity KnownHashes::IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

bool KnownHashes::Find(const struct stat& info, std::string& hash) const {
    const auto it = hashes_.find(IdentityOf(info));
    // On a miss `hash` keeps its earlier value.
    if (it == hashes_.end()) return false;
    hash = it->second;
    return true;
}

void KnownHashes::Remember(const struct stat& info, const std::string& hash) {
    hashes_[IdentityOf(info)] = hash;
}

} // namespace tesra
