#include "transfer/ThumbnailCache.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <unistd.h>

namespace tesra {
namespace {

namespace fs = std::filesystem;

// A JPEG of noise: it compresses badly, so a few make up megabytes.
std::vector<unsigned char> NoiseJpeg(int width, int height) {
    cv::Mat noise(height, width, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    std::vector<unsigned char> jpeg;
    cv::imencode(".jpg", noise, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    return jpeg;
}

// The cache working in a folder of its own; a fresh folder starts it afresh.
class ThumbnailCaching : public testing::Test {
protected:
    ThumbnailCaching()
        : folder(::open(temp.MakeFolder("thumbnails").c_str(), O_RDONLY | O_DIRECTORY)),
          picture(temp.MakeFile("picture.jpg", "the picture")) {
        ::stat(picture.c_str(), &version);
    }
    ~ThumbnailCaching() override { ::close(folder); }

    bool Found(const std::string& path, int box = 512) {
        FileDescriptor out;
        return cache.Find(folder, path, version, box, box, out);
    }
    void Keep(const std::string& path, const std::vector<unsigned char>& jpeg, int box = 512) {
        FileDescriptor out;
        ASSERT_EQ(cache.Keep(folder, path, version, box, box, jpeg, out), StatusCode::OK);
        std::vector<unsigned char> back(jpeg.size());
        ASSERT_EQ(::read(out.Get(), back.data(), back.size()), static_cast<ssize_t>(back.size()));
        EXPECT_EQ(back, jpeg);
    }
    uintmax_t FilesBytes() const {
        uintmax_t bytes = 0;
        for (const auto& entry : fs::directory_iterator(temp.Path("thumbnails")))
            bytes += entry.file_size();
        return bytes;
    }

    test::TempFolder temp;
    ThumbnailCache cache;
    int folder;
    std::string picture;
    struct stat version {};
};

TEST_F(ThumbnailCaching, HoldsItsBudgetTheLeastRecentlyUsedGoingFirst) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(1000, 1000);
    ASSERT_GT(jpeg.size(), 1000u * 1000);
    const size_t fit = ThumbnailCache::kBudget / jpeg.size();
    Keep("/s/first.jpg", jpeg);
    for (size_t i = 0; i < fit + 8; ++i) {
        Keep("/s/p" + std::to_string(i) + ".jpg", jpeg);
        ASSERT_TRUE(Found("/s/first.jpg")) << i; // used all along: never the oldest
    }
    EXPECT_LE(cache.BytesKept(), ThumbnailCache::kBudget);
    EXPECT_LE(FilesBytes(), ThumbnailCache::kBudget);
    EXPECT_FALSE(Found("/s/p0.jpg"));
    EXPECT_TRUE(Found("/s/p" + std::to_string(fit + 7) + ".jpg"));
}

TEST_F(ThumbnailCaching, LargeThumbnailsAreAnsweredButNeverKept) {
    Keep("/s/wide.jpg", NoiseJpeg(ThumbnailCache::kMaxStoredSide + 1, 100), 2000);
    Keep("/s/tall.jpg", NoiseJpeg(100, 5000), 5000);
    EXPECT_FALSE(Found("/s/wide.jpg", 2000));
    EXPECT_EQ(cache.BytesKept(), 0u);
    EXPECT_EQ(FilesBytes(), 0u);
    Keep("/s/fits.jpg", NoiseJpeg(ThumbnailCache::kMaxStoredSide, 700), 2000);
    EXPECT_TRUE(Found("/s/fits.jpg", 2000));
}

TEST_F(ThumbnailCaching, AnotherVersionOrBoxIsNotAnsweredAndForgottenPathsGo) {
    const std::vector<unsigned char> jpeg = NoiseJpeg(200, 100);
    for (const char* path : {"/s/Photos/a.jpg", "/s/Photos/sub/b.jpg", "/s/Photoshop/c.jpg"})
        Keep(path, jpeg);
    EXPECT_FALSE(Found("/s/Photos/a.jpg", 256));
    struct stat changed = version;
    ++changed.st_mtim.tv_nsec;
    FileDescriptor out;
    EXPECT_FALSE(cache.Find(folder, "/s/Photos/a.jpg", changed, 512, 512, out));
    EXPECT_FALSE(Found("/s/Photos/a.jpg")); // the old version's entry went

    cache.Forget("/s/Photos");
    EXPECT_FALSE(Found("/s/Photos/sub/b.jpg"));
    EXPECT_TRUE(Found("/s/Photoshop/c.jpg"));
    EXPECT_EQ(FilesBytes(), jpeg.size()); // the forgotten files removed at the next use
    EXPECT_EQ(cache.BytesKept(), jpeg.size());
}

} // namespace
} // namespace tesra
