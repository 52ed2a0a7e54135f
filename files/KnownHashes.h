#pragma once

#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>

namespace tesra {

// The digests one request has made, by the identity of the file read
// (device, inode, size and time of change): items that name one file in
// other spellings, or through links, read it once.
class KnownHashes {
public:
    // The digest made of the file `info` describes; false when none was.
    bool Find(const struct stat& info, std::string& hash) const;
    void Remember(const struct stat& info, const std::string& hash);

private:
    using Identity = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    static Identity IdentityOf(const struct stat& info);

    std::map<Identity, std::string> hashes_;
};

} // namespace tesra
