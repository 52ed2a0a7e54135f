/*
 * Exercises the thumbnail cache on real files: what it finds, what it refuses to serve, what it
 * drops and what it never stores. An entry is asked for by the stat of its picture and a box, in a
 * folder handed over as a descriptor, and the thumbnail comes back through another descriptor.
 * Keep stores and answers, while Find answers, marks the entry as used and removes a damaged one.
 * The entries and their order of use live in the folder, so a second cache object on the same
 * folder plays the part of a restart.
 */
#include "transfer/ThumbnailCache.h"

#include "platform/PrivateFolder.h"
#include "tests/support/Required.h"
#include "tests/support/SmallFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

namespace tesra {
namespace {

namespace fs = std::filesystem;

// A JPEG of noise: it compresses badly, so a few make up megabytes.
std::vector<unsigned char> NoiseJpeg(int width, int height) {
    // cv::Mat takes rows first, hence height before width. The upper bound of randu is exclusive,
    // so the bytes run from 0 to 255.
    cv::Mat noise(height, width, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", noise, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    return jpeg;
}

std::vector<unsigned char> ReadAll(int fd) {
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    // Reads from the descriptor's present position and leaves it at the end, so a second call on
    // the same descriptor returns nothing.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    return bytes;
}

struct stat VersionOf(const std::string& path) {
    struct stat version {};
    // A fatal ASSERT works only in functions returning void; here a failed stat marks the test as
    // failed and an all-zero version is returned.
    EXPECT_EQ(::stat(path.c_str(), &version), 0) << path;
    return version;
}

// The cache working in a private folder of its own, as in the user's cache
// folder; pictures are real files, asked about by their versions.
class ThumbnailCaching : public testing::Test {
protected:
    ThumbnailCaching() {
        EXPECT_TRUE(OpenPrivateFolder(temp.Path("cache/brumet/thumbnails"), folder));
    }

    // The content need not be an image: the cache is given the stat of the picture, never its
    // bytes.
    std::string Picture(const std::string& name, const std::string& content = "a picture") {
        return temp.MakeFile("storage/" + name, content);
    }
    // A hit also counts as a use of the entry, so calling this changes which entries are dropped
    // first.
    bool Found(const struct stat& version, int box = 512) {
        FileDescriptor out;
        return cache.Find(folder.Get(), version, box, box, out);
    }
    std::vector<unsigned char> Answer(const struct stat& version, int box = 512) {
        FileDescriptor out;
        return cache.Find(folder.Get(), version, box, box, out) ? ReadAll(out.Get())
                                                                : std::vector<unsigned char>();
    }
    // The thumbnail must be answered through `out` whether or not it was stored; the test of
    // oversized ones relies on that.
    void Keep(const struct stat& version, const std::vector<unsigned char>& jpeg, int box = 512) {
        FileDescriptor out;
        ASSERT_EQ(cache.Keep(folder.Get(), version, box, box, jpeg, out), StatusCode::OK);
        EXPECT_EQ(ReadAll(out.Get()), jpeg);
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.Path("cache/brumet/thumbnails")))
            names.push_back(entry.path().string());
        return names;
    }
    // Adds up whole file sizes, so what an entry holds besides the JPEG counts too.
    uintmax_t FilesBytes() const {
        uintmax_t bytes = 0;
        for (const std::string& name : Entries())
            bytes += fs::file_size(name);
        return bytes;
    }

    // Declared first and so destroyed last, after the descriptor opened inside it is closed.
    test::TempFolder temp;
    FileDescriptor folder;
    ThumbnailCache cache;
};

// The key is the picture's version: what changes it misses, a move within
// the volume keeps it.
TEST_F(ThumbnailCaching, AChangedOrReplacedPictureMissesAndAMovedOneIsFound) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(200, 100);
    const std::string path = Picture("a.jpg");
    Keep(VersionOf(path), jpeg);
    EXPECT_EQ(Answer(VersionOf(path)), jpeg);
    EXPECT_FALSE(Found(VersionOf(path), 256)) << "another box";

    const std::string moved = temp.Path("storage/sub/moved.jpg");
    fs::create_directories(temp.Path("storage/sub"));
    // A rename keeps device, inode, size and modification time but can alter the change time, so
    // the key cannot rest on that one.
    fs::rename(path, moved);
    EXPECT_EQ(Answer(VersionOf(moved)), jpeg) << "moved within the volume";

    std::ofstream(moved, std::ios::app) << "x";
    EXPECT_FALSE(Found(VersionOf(moved))) << "changed in place";

    Keep(VersionOf(moved), jpeg);
    // Ten bytes, just as many as the moved file has after its appended x, so the size cannot tell
    // the two apart.
    const std::string other = Picture("other.jpg", "a picture!");
    fs::rename(other, moved);
    EXPECT_FALSE(Found(VersionOf(moved))) << "replaced by another file";
}

TEST_F(ThumbnailCaching, EntriesOutliveTheProcessInPrivateFiles) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(300, 200);
    const struct stat version = VersionOf(Picture("a.jpg"));
    Keep(version, jpeg);
    // This cache starts with nothing in memory: what it finds and counts has to come from the
    // folder.
    ThumbnailCache restarted;
    FileDescriptor out;
    ASSERT_TRUE(restarted.Find(folder.Get(), version, 512, 512, out));
    EXPECT_EQ(ReadAll(out.Get()), jpeg);
    EXPECT_EQ(restarted.BytesKept(), FilesBytes());

    struct stat info {};
    ASSERT_EQ(::stat(temp.Path("cache/brumet/thumbnails").c_str(), &info), 0);
    // The mask drops the file type and leaves the permissions together with the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(temp.Path("cache/brumet").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    for (const std::string& entry : Entries()) {
        ASSERT_EQ(::stat(entry.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << entry;
    }
}

// A damaged entry is never served: removed, and the thumbnail made again.
TEST_F(ThumbnailCaching, ACorruptOrTruncatedEntryIsRemovedAndNeverServed) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(300, 200);
    const struct stat version = VersionOf(Picture("a.jpg"));
    const struct {
        const char* damage;
        std::function<void(const std::string&)> apply;
    } cases[] = {
        {"cut short",
         [](const std::string& entry) { fs::resize_file(entry, fs::file_size(entry) / 2); }},
        {"emptied", [](const std::string& entry) { fs::resize_file(entry, 0); }},
        {"a byte of the picture changed",
         [](const std::string& entry) {
             std::fstream file(entry, std::ios::in | std::ios::out | std::ios::binary);
             // The length stays the same, as in the header case below, so only a check of the
             // content can notice the change.
             file.seekp(-10, std::ios::end);
             file.put('\x5a');
         }},
        {"its header changed",
         [](const std::string& entry) {
             std::fstream file(entry, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(25);
             file.put('f');
         }},
        {"grown",
         [](const std::string& entry) { std::ofstream(entry, std::ios::app) << "trailing"; }},
        {"replaced by a link to a whole entry",
         [&](const std::string& entry) {
             // The link leads to an undamaged copy, so it must be refused for being a link. The
             // entry is removed first because a symlink cannot be created over an existing name.
             fs::copy_file(entry, temp.Path("whole"), fs::copy_options::overwrite_existing);
             fs::remove(entry);
             fs::create_symlink(temp.Path("whole"), entry);
         }},
    };
    for (const auto& c : cases) {
        // The lookup of the round before removed the entry, so each round stores it anew and has
        // exactly one file to damage.
        Keep(version, jpeg);
        const auto entries = Entries();
        ASSERT_EQ(entries.size(), 1u);
        c.apply(entries.front());
        EXPECT_FALSE(Found(version)) << c.damage;
        EXPECT_TRUE(Entries().empty()) << c.damage;
        EXPECT_EQ(cache.BytesKept(), 0u) << c.damage;
    }
    Keep(version, jpeg);
    EXPECT_EQ(Answer(version), jpeg);
}

TEST_F(ThumbnailCaching, HoldsItsBudgetTheLeastRecentlyUsedGoingFirstAcrossARestart) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(500, 500);
    ASSERT_GT(jpeg.size(), 250u * 1000);
    // Each file holds a header besides the JPEG, so room for eight JPEGs fits seven entries. After
    // twelve are kept, with 0 used each time, 0 and 6 to 11 remain.
    const uint64_t budget = 8 * jpeg.size();
    cache.SetBudget(budget);
    std::vector<struct stat> versions;
    for (int i = 0; i < 20; ++i)
        versions.push_back(VersionOf(Picture("p" + std::to_string(i) + ".jpg", std::to_string(i))));
    Keep(versions[0], jpeg);
    for (int i = 1; i < 12; ++i) {
        Keep(versions[i], jpeg);
        ASSERT_TRUE(Found(versions[0])) << i; // used all along: never the oldest
    }
    EXPECT_LE(cache.BytesKept(), budget);
    EXPECT_LE(FilesBytes(), budget);
    EXPECT_FALSE(Found(versions[1]));
    EXPECT_TRUE(Found(versions[11]));

    // The order of use is on the disk. Every entry made a day old, then one
    // used after a restart: it outlives the rest as new ones come.
    const struct timespec dayOld[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
    for (const std::string& entry : Entries())
        ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), dayOld, 0), 0);
    ThumbnailCache restarted;
    restarted.SetBudget(budget);
    FileDescriptor out;
    // This use makes 6 the newest. The six kept next, 12 to 17, take the other places and push out
    // 0 and 7 to 11.
    ASSERT_TRUE(restarted.Find(folder.Get(), versions[6], 512, 512, out));
    for (int i = 12; i < 18; ++i) {
        ASSERT_EQ(restarted.Keep(folder.Get(), versions[i], 512, 512, jpeg, out), StatusCode::OK);
    }
    EXPECT_TRUE(restarted.Find(folder.Get(), versions[6], 512, 512, out));
    EXPECT_TRUE(restarted.Find(folder.Get(), versions[17], 512, 512, out));
    for (const int gone : {0, 7, 11})
        EXPECT_FALSE(restarted.Find(folder.Get(), versions[gone], 512, 512, out)) << gone;
    EXPECT_LE(FilesBytes(), budget);

    // A budget lowered to nothing empties the cache at its next use.
    restarted.SetBudget(0);
    EXPECT_FALSE(restarted.Find(folder.Get(), versions[17], 512, 512, out));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ThumbnailCaching, LargeThumbnailsAreAnsweredButNeverKept) {
    const struct stat wide = VersionOf(Picture("wide.jpg"));
    const struct stat tall = VersionOf(Picture("tall.jpg"));
    // Keep is told the box but not the thumbnail's own sides, so these have to come from the JPEG.
    // One side above the limit is enough, whichever it is; a side exactly at the limit is still
    // kept, as the last case shows with the same box of 2000.
    Keep(wide, NoiseJpeg(ThumbnailCache::kMaxStoredSide + 1, 100), 2000);
    Keep(tall, NoiseJpeg(100, 5000), 5000);
    EXPECT_FALSE(Found(wide, 2000));
    EXPECT_EQ(cache.BytesKept(), 0u);
    EXPECT_EQ(FilesBytes(), 0u);
    const struct stat fits = VersionOf(Picture("fits.jpg"));
    Keep(fits, NoiseJpeg(ThumbnailCache::kMaxStoredSide, 700), 2000);
    EXPECT_TRUE(Found(fits, 2000));
}

TEST(PrivateCacheFolder, ALinkOrAFileInItsPlaceIsRefused) {
    test::TempFolder temp;
    FileDescriptor out;
    temp.MakeFolder("elsewhere");
    fs::create_directories(temp.Path("cache/brumet"));
    // The target is a proper folder, so the refusal is for the link alone.
    fs::create_symlink(temp.Path("elsewhere"), temp.Path("cache/brumet/thumbnails"));
    EXPECT_FALSE(OpenPrivateFolder(temp.Path("cache/brumet/thumbnails"), out));
    temp.MakeFile("file-cache/brumet/thumbnails", "in the way");
    EXPECT_FALSE(OpenPrivateFolder(temp.Path("file-cache/brumet/thumbnails"), out));
    EXPECT_FALSE(OpenPrivateFolder("relative/thumbnails", out));
}

// At the volume's reserve nothing is written; the thumbnail is answered.
TEST(ThumbnailCacheAtTheReserve, AnswersAndKeepsNothing) {
    test::TempFolder temp;
    const std::string mount = temp.MakeFolder("small");
    test::SmallFolder small(mount, 2u << 20);
    if (!small.IsMounted()) SKIP_UNLESS_REQUIRED("cannot mount a tmpfs: " + small.Error());
    // Declared after the mount, so the descriptor closes first; an open one keeps a volume busy.
    FileDescriptor folder;
    ASSERT_TRUE(OpenPrivateFolder(mount + "/thumbnails", folder));
    ThumbnailCache cache;
    const std::vector<unsigned char> jpeg = NoiseJpeg(64, 64);
    const struct stat before = VersionOf(temp.MakeFile("before.jpg", "a picture"));
    const struct stat after = VersionOf(temp.MakeFile("after.jpg", "another picture"));
    FileDescriptor out;
    ASSERT_EQ(cache.Keep(folder.Get(), before, 160, 160, jpeg, out), StatusCode::OK);
    ASSERT_TRUE(cache.Find(folder.Get(), before, 160, 160, out)) << "kept while there was room";
    // Filled to within its reserve (1 % of 2 MiB) by a file of the test's own.
    {
        std::ofstream filler(mount + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing each block brings a full volume to light at once; the loop ends at the first
        // write that fails.
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }
    ASSERT_EQ(cache.Keep(folder.Get(), after, 160, 160, jpeg, out), StatusCode::OK);
    EXPECT_EQ(ReadAll(out.Get()), jpeg);
    EXPECT_FALSE(cache.Find(folder.Get(), after, 160, 160, out));
    // The one entry is that of `before`: the unwritten one left no partial file, and the earlier
    // one was not dropped to make room.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(mount + "/thumbnails"), fs::directory_iterator()), 1);
}

} // namespace
} // namespace tesra
