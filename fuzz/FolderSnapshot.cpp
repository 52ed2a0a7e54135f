/*
 * Writes a folder tree out as one text: DescribeFolder walks the sorted names of an open folder,
 * and DescribeEntry adds each one's content, calling DescribeFolder again for a subfolder. Each
 * lookup goes through the descriptor of the folder holding the entry, and links below the top are
 * recorded, not followed.
 */
#include "fuzz/FolderSnapshot.h"

#include "platform/FileDescriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tesra::fuzz {

namespace {

// A file up to this size is described by its bytes.
constexpr off_t kBytesShown = 256;

// The kernel's directory record, as getdents64 fills it.
struct DirectoryRecord {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    // Declared as one byte, but the name runs on to its terminating null within `length`.
    char name[1];
};

std::vector<std::string> NamesIn(int folder) {
    std::vector<std::string> names;
    alignas(8) std::array<char, 4096> buffer;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, folder, buffer.data(), buffer.size());
        // Zero is the end of the folder, a negative result an error; either way the names read so
        // far are kept.
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto* record = reinterpret_cast<const DirectoryRecord*>(buffer.data() + at);
            const std::string name = record->name;
            if (name != "." && name != "..") names.push_back(name);
            at += record->length;
        }
    }
    // The kernel promises no order, and an unchanged folder must give the same text twice.
    std::sort(names.begin(), names.end());
    return names;
}

void DescribeEntry(int folder, const std::string& name, int depth, std::string& out);

void DescribeFolder(int folder, int depth, std::string& out) {
    out += '{';
    for (const std::string& name : NamesIn(folder))
        DescribeEntry(folder, name, depth, out);
    out += '}';
}

void DescribeFile(int folder, const std::string& name, const struct stat& status,
                  std::string& out) {
    // 256 bytes are shown as they are; 257 become the text "257".
    if (status.st_size > kBytesShown) {
        out += std::to_string(status.st_size);
        return;
    }
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::array<char, kBytesShown> bytes;
    const ssize_t got = file.IsValid() ? ::read(file.Get(), bytes.data(), bytes.size()) : -1;
    out.append(bytes.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

void DescribeEntry(int folder, const std::string& name, int depth, std::string& out) {
    out += name;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        out += "?;";
        return;
    }
    if (S_ISLNK(status.st_mode)) {
        std::array<char, 4096> target;
        // readlinkat adds no terminating null, so only the returned count bounds the target.
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        out += "->";
        out.append(target.data(), got > 0 ? static_cast<size_t>(got) : 0);
    } else if (S_ISREG(status.st_mode)) {
        out += '=';
        DescribeFile(folder, name, status, out);
    } else if (S_ISDIR(status.st_mode) && depth > 0) {
        FileDescriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.IsValid()) DescribeFolder(inner.Get(), depth - 1, out);
    } else {
        // A folder also ends here once depth is 0: its type is shown, its entries are not.
        out += '#' + std::to_string(status.st_mode & S_IFMT);
    }
    out += ';';
}

} // namespace

// At depth 1, a.txt holding "abc" beside sub/b.txt holding "b" gives "{a.txt=abc;sub{b.txt=b;};}".
// An empty folder gives "{}", which keeps it apart from one that cannot be opened.
std::string SnapshotFolder(const std::string& folder, int depth) {
    FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.IsValid()) return {};
    std::string out;
    DescribeFolder(opened.Get(), depth, out);
    return out;
}

} // namespace tesra::fuzz
