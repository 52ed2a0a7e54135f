/*
 * Checks the register of open files behind FileManager and the cache behaviour of FileHandle.
 * FileManager's calls share one state for the whole process, keyed by the exact text of the path:
 * open, then read or write in sequence, then close. Each test therefore closes what it opened. The
 * last test writes through a FileHandle directly and asks the kernel which pages of the file are
 * still in memory.
 */
#include "transfer/FileManager.h"

#include "tests/support/Required.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace tesra {
namespace {

TEST(FileManager, ReadsAreExclusiveAndSequential) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("f.bin", "0123456789");
    // Closing a path that was never opened is OK, while reading from it is refused.
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
    std::string data;
    EXPECT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::FileNotOpenForRead);

    ASSERT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::FileAlreadyOpenForRead);
    ASSERT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::OK);
    EXPECT_EQ(data, "0123");
    // Only 6 bytes are left after the first 4: a request for more returns what there is.
    ASSERT_EQ(FileManager::ReadFromFile(path, 100, data), StatusCode::OK);
    EXPECT_EQ(data, "456789");
    // The end of the file is OK with empty data, however often it is met, and the text of the read
    // before is cleared.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::OK);
        EXPECT_EQ(data, "");
    }
    // Keys are exact texts.
    EXPECT_EQ(FileManager::ReadFromFile(temp.Path("F.bin"), 4, data),
              StatusCode::FileNotOpenForRead);
    EXPECT_EQ(FileManager::ReadFromFile(temp.Path("./f.bin"), 4, data),
              StatusCode::FileNotOpenForRead);
    ASSERT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::ReadFromFile(path, 4, data), StatusCode::FileNotOpenForRead);
    ASSERT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
}

TEST(FileManager, AFileHeldElsewhereCannotBeOpened) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("held.bin", "x");
    FileHandle elsewhere;
    // This handle bypasses FileManager's register, so the refusals below come from opening the
    // file itself and read FailedToOpen, not AlreadyOpen.
    ASSERT_TRUE(elsewhere.OpenForWrite(path));
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::FailedToOpenFileForRead);
    EXPECT_EQ(FileManager::OpenFileForWrite(path), StatusCode::FailedToOpenFileForWrite);
    EXPECT_EQ(FileManager::OpenFileForRead(temp.Path("missing")),
              StatusCode::FailedToOpenFileForRead);
    EXPECT_EQ(FileManager::OpenFileForRead(temp.MakeFolder("folder")),
              StatusCode::FailedToOpenFileForRead);
    elsewhere.Close();
    // The refused open above left no registration behind, or this would answer
    // FileAlreadyOpenForRead.
    EXPECT_EQ(FileManager::OpenFileForRead(path), StatusCode::OK);
    EXPECT_EQ(FileManager::CloseFileForRead(path), StatusCode::OK);
}

TEST(FileManager, WritesEmptyTheFileFirstAndCreateItsFolders) {
    test::TempFolder temp;
    const std::string path = temp.MakeFile("ten.bin", "0123456789");
    ASSERT_EQ(FileManager::OpenFileForWrite(path), StatusCode::OK);
    EXPECT_EQ(FileManager::OpenFileForWrite(path), StatusCode::FileAlreadyOpenForWrite);
    ASSERT_EQ(FileManager::WriteToFile(path, "abcd"), StatusCode::OK);
    ASSERT_EQ(FileManager::CloseFileForWrite(path), StatusCode::OK);
    // The 4 new bytes replace all 10; without the emptying, "abcd456789" would remain.
    EXPECT_EQ(temp.Read("ten.bin"), "abcd");
    EXPECT_EQ(FileManager::WriteToFile(path, "x"), StatusCode::FileNotOpenForWrite);

    const std::string deep = temp.Path("a/b/c.bin");
    ASSERT_EQ(FileManager::OpenFileForWrite(deep), StatusCode::OK);
    ASSERT_EQ(FileManager::CloseFileForWrite(deep), StatusCode::OK);
    EXPECT_TRUE(temp.Has("a/b/c.bin"));
    EXPECT_EQ(FileManager::CloseFileForWrite(deep), StatusCode::OK);
}

// How many of the pages of the file's first `bytes` are in the page cache.
size_t CachedPages(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Mapping the file reads no page in, so the count is not disturbed, and the mapping stays
    // valid once the descriptor is closed. A failed open gives -1 and so ends in MAP_FAILED too.
    void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return SIZE_MAX;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // One byte for each page, rounded up: with pages of 4096, 5000 bytes need (5000 + 4095) / 4096
    // = 2.
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    const bool ok = ::mincore(map, bytes, resident.data()) == 0;
    ::munmap(map, bytes);
    // SIZE_MAX cannot be taken for an empty cache, so a failed measurement fails the caller's
    // check for 0.
    if (!ok) return SIZE_MAX;
    size_t cached = 0;
    for (const unsigned char flags : resident)
        cached += flags & 1u;
    return cached;
}

bool IsInMemory(const std::string& folder) {
    struct statfs volume {};
    // A folder that cannot be queried counts as not in memory.
    return ::statfs(folder.c_str(), &volume) == 0 && volume.f_type == TMPFS_MAGIC;
}

// A folder on a disk: the system's temporary folder, or /var/tmp where that
// one is in memory.
std::string DiskFolder() {
    const char* base = std::getenv("TMPDIR");
    const std::string temporary = base != nullptr ? base : "/tmp";
    return IsInMemory(temporary) ? "/var/tmp" : temporary;
}

TEST(FileManager, ALongWriteLeavesTheCacheBehindItAndItsBytesWhole) {
    const test::TempFolder temp(DiskFolder());
    // A memory file system is its own cache: there is nothing to leave behind.
    if (IsInMemory(temp.Path())) SKIP_UNLESS_REQUIRED("no folder on a disk to write to");

    constexpr size_t kPiece = 1024 * 1024;
    constexpr size_t kPieces = 40;
    std::mt19937 random(7);
    std::string content(kPiece * kPieces, '\0');
    for (char& byte : content)
        byte = static_cast<char>(random());
    const std::string path = temp.Path("long.bin");
    FileHandle file;
    ASSERT_TRUE(file.OpenForWrite(path));
    for (size_t piece = 0; piece < kPieces; ++piece) {
        ASSERT_TRUE(file.Write(content.data() + piece * kPiece, kPiece));
    }
    // All but the last few megabytes went to the disk and out of the cache
    // while the writing went on.
    const size_t early = kPiece * kPieces - WriteBehind::kLag - 4 * kPiece;
    EXPECT_EQ(CachedPages(path, early), 0u);
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.HasFailedWrite());
    // Read back after the count, as reading brings pages into the cache again. Comparing to a bool
    // keeps a mismatch from printing 40 MiB.
    EXPECT_TRUE(temp.Read("long.bin") == content);
}

} // namespace
} // namespace tesra
