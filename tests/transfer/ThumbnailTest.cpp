#include "transfer/Thumbnail.h"
#include "tests/support/Eventually.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/Processes.h"
#include "tests/support/SourceTree.h"
#include "tests/transfer/ThumbnailFixture.h"
#include "thumbnailer/JpegHeader.h"
#include "transfer/ThumbnailCache.h"
#include "transfer/ThumbnailHelper.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace tesra {
namespace {

using test::Encoded;
using test::HandlerEnd;
using test::Picture;
using test::Thumbnails;

// A JPEG with an EXIF orientation tag put right behind its start marker.
std::string WithOrientation(const std::string& jpeg, unsigned char orientation) {
    std::string tiff("MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19);
    tiff += static_cast<char>(orientation);
    tiff += std::string("\0\0\0\0\0\0", 6);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

// A JPEG of `jpeg`'s content whose frame header claims `side` x `side`.
std::string WithDeclaredSize(std::string jpeg, uint16_t side) {
    const size_t frame = jpeg.find("\xFF\xC0");
    jpeg[frame + 5] = static_cast<char>(side >> 8);
    jpeg[frame + 6] = static_cast<char>(side & 0xFF);
    jpeg[frame + 7] = static_cast<char>(side >> 8);
    jpeg[frame + 8] = static_cast<char>(side & 0xFF);
    return jpeg;
}

void WriteClip(const std::string& path) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                           cv::Size(320, 240));
    ASSERT_TRUE(writer.isOpened());
    for (int i = 0; i < 10; ++i)
        writer.write(Picture(320, 240));
}

TEST_F(Thumbnails, FitTheBoxKeepingTheShape) {
    temp.MakeFile("storage/big.jpg", Encoded(Picture(4000, 3000), ".jpg"));
    temp.MakeFile("storage/small.png", Encoded(Picture(100, 50), ".png"));
    const struct {
        std::string path;
        std::string box;
        int width;
        int height;
    } cases[] = {
        {"/big.jpg", "", 235, 176},
        {"/big.jpg", R"(, "maxWidth": -5, "maxHeight": 0)", 235, 176},
        {"/big.jpg", R"(, "maxWidth": "400", "maxHeight": 1000)", 400, 300},
        {"/big.jpg", R"(, "maxWidth": 1000, "maxHeight": 150)", 200, 150},
        {"/small.png", "", 100, 50},
    };
    for (const auto& c : cases)
        ThumbnailOfSize(c.path, c.box, c.width, c.height);
}

TEST_F(Thumbnails, PhonePhotosComeOutUpright) {
    // Stored 400 x 200, dark left; orientation 6 turns it a quarter clockwise:
    // upright it is 200 x 400 with the dark half on top.
    temp.MakeFile("storage/phone.jpg", WithOrientation(Encoded(Picture(400, 200), ".jpg"), 6));
    JpegHeader header;
    ASSERT_TRUE(ReadJpegHeader(root + "/phone.jpg", header));
    EXPECT_EQ(header.orientation, 6);
    std::string status;
    const cv::Mat thumbnail = Thumbnail("/phone.jpg", "", status);
    ASSERT_EQ(status, "OK");
    EXPECT_EQ(thumbnail.cols, 117);
    EXPECT_EQ(thumbnail.rows, 235);
    cv::Mat gray;
    cv::cvtColor(thumbnail, gray, cv::COLOR_BGR2GRAY);
    EXPECT_LT(gray.at<unsigned char>(20, 58), 100);
    EXPECT_GT(gray.at<unsigned char>(215, 58), 150);
}

// The header reader steps from segment to segment: what it finds, and
// what it refuses, in files made to lead it astray.
TEST(JpegHeaders, AreReadSegmentBySegment) {
    const std::string plain = Encoded(Picture(64, 48), ".jpg");
    const std::string body = plain.substr(2);
    // An application segment of `size` bytes of payload.
    const auto padding = [](size_t size) {
        const size_t length = size + 2;
        return std::string("\xFF\xE2") + static_cast<char>(length >> 8) +
               static_cast<char>(length & 0xFF) + std::string(size, 'p');
    };
    std::string padded = "\xFF\xD8";
    while (padded.size() < (1u << 20))
        padded += padding(65000);
    const struct {
        const char* name;
        std::string bytes;
        bool found;
        int width, height, orientation;
    } cases[] = {
        {"plain", plain, true, 64, 48, 1},
        {"turned a quarter", WithOrientation(plain, 8), true, 64, 48, 8},
        {"fill bytes before a marker", "\xFF\xD8\xFF\xFF\xFF" + body.substr(1), true, 64, 48, 1},
        {"a segment running past the end", "\xFF\xD8" + padding(100).substr(0, 50), false, 0, 0, 1},
        {"the frame header past the first MiB", padded + body, false, 0, 0, 1},
        {"no start marker", body, false, 0, 0, 1},
        {"text", "this is text, not a picture", false, 0, 0, 1},
    };
    test::TempFolder temp;
    for (const auto& c : cases) {
        JpegHeader header;
        EXPECT_EQ(ReadJpegHeader(temp.MakeFile("picture.jpg", c.bytes), header), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(header.width, c.width) << c.name;
        EXPECT_EQ(header.height, c.height) << c.name;
        EXPECT_EQ(header.orientation, c.orientation) << c.name;
    }
}

TEST_F(Thumbnails, VideosGiveTheirFirstFrame) {
    const std::string video = root + "/clip.avi";
    {
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               cv::Size(320, 240));
        ASSERT_TRUE(writer.isOpened());
        for (int i = 0; i < 10; ++i)
            writer.write(Picture(320, 240));
    }
    std::string status;
    const cv::Mat thumbnail = Thumbnail("/clip.avi", "", status);
    ASSERT_EQ(status, "OK");
    EXPECT_EQ(thumbnail.cols, 235);
    EXPECT_EQ(thumbnail.rows, 176);
}

TEST_F(Thumbnails, WhatCannotBeMade) {
    temp.MakeFile("storage/photo.jpg", "this is text, not a picture");
    temp.MakeFile("storage/thin.png", Encoded(Picture(1000, 2), ".png"));
    temp.MakeFile("outside.jpg", Encoded(Picture(10, 10), ".jpg"));
    const struct {
        std::string path;
        std::string box;
        std::string status;
    } cases[] = {
        {"/photo.jpg", "", "Unsupported"},
        {"/thin.png", R"(, "maxWidth": 100, "maxHeight": 100)", "InvalidPictureSize"},
        {"/missing.jpg", "", "InvalidPath"},
        {"/../outside.jpg", "", "OutsideAllowedDirectory"},
        {"/", "", "Unsupported"},
    };
    for (const auto& c : cases) {
        std::string status;
        Thumbnail(c.path, c.box, status);
        EXPECT_EQ(status, c.status) << c.path;
    }
}

// Files that make a reader fetch another file: the video outside the
// storage they name is never read, so no frame comes back.
TEST_F(Thumbnails, FilesNamingOtherFilesGiveNoFrame) {
    const std::string outside = temp.Path() + "/private.avi";
    WriteClip(outside);
    WriteClip(root + "/inside.avi");
    const std::string playlist =
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n" + outside + "\n#EXT-X-ENDLIST\n";
    temp.MakeFile("storage/list.m3u8", playlist);
    temp.MakeFile("storage/list.mp4", playlist);
    temp.MakeFile("storage/relative.m3u8",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n../private.avi\n"
                  "#EXT-X-ENDLIST\n");
    temp.MakeFile("storage/joined.ffconcat", "ffconcat version 1.0\nfile '" + outside + "'\n");
    temp.MakeFile("storage/joined.avi", "ffconcat version 1.0\nfile '" + outside + "'\n");
    temp.MakeFile("storage/inner.m3u8",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\ninside.avi\n#EXT-X-ENDLIST\n");
    std::string status;
    Thumbnail("/inside.avi", "", status);
    ASSERT_EQ(status, "OK") << "the named video itself makes a thumbnail";
    for (const char* path : {"/list.m3u8", "/list.mp4", "/relative.m3u8", "/joined.ffconcat",
                             "/joined.avi", "/inner.m3u8"}) {
        Thumbnail(path, "", status);
        EXPECT_EQ(status, "Unsupported") << path;
    }
}

// A header over the pixel limit is refused before any decoding, by the
// JPEG reader of our own and by the other readers alike.
TEST_F(Thumbnails, SourcesOverThePixelLimitAreRefused) {
    temp.MakeFile("storage/bomb.png", test::DeclaredHugePng(30000));
    temp.MakeFile("storage/bomb.jpg", WithDeclaredSize(Encoded(Picture(64, 64), ".jpg"), 30000));
    const struct {
        std::string path;
        std::string status;
    } cases[] = {{"/bomb.png", "Unsupported"}, {"/bomb.jpg", "InvalidPictureSize"}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        std::string status;
        Thumbnail(c.path, R"(, "maxWidth": 30000, "maxHeight": 30000)", status);
        EXPECT_EQ(status, c.status) << c.path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
    }
}

// Whether `pid` has ended: gone, or a zombie not yet reaped.

// The processes whose parent is `parent` and that have not ended.
std::vector<pid_t> LiveChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const size_t afterName = stat.rfind(')');
        if (afterName == std::string::npos) continue;
        char state = 0;
        pid_t ppid = 0;
        if (std::sscanf(stat.c_str() + afterName + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent && state != 'Z') children.push_back(std::stoi(stat));
    }
    return children;
}

// The one decoder waiting on `helper`, once the helper is at rest: the
// decoder of the last request has gone and the next one has been forked
// (the same single process seen twice); -1 if that never happens.
pid_t WaitingDecoderOf(pid_t helper) {
    pid_t seen = -1;
    bool settled = false;
    test::Eventually([&] {
        const std::vector<pid_t> children = LiveChildrenOf(helper);
        const pid_t now = children.size() == 1 ? children[0] : -1;
        settled = now != -1 && now == seen;
        seen = now;
        return settled;
    });
    return settled ? seen : -1;
}

// A decoder that crashes while it decodes, and a helper that is killed,
// cost one request: the failure is answered and the next thumbnail is made.
TEST_F(Thumbnails, ADeadDecoderCostsOneRequest) {
    // Each asked for once: a picture asked for again comes from the cache.
    for (const char* name : {"a", "b", "c"})
        temp.MakeFile(std::string("storage/") + name + ".png", Encoded(Picture(300, 200), ".png"));
    // Noise decodes slowly enough (a tenth of a second or more) to be
    // caught in the act.
    cv::Mat noise(2000, 3000, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    temp.MakeFile("storage/slow.png", Encoded(noise, ".png"));
    std::string status;
    Thumbnail("/a.png", "", status);
    ASSERT_EQ(status, "OK");
    const pid_t helper = ThumbnailHelper::Shared().PidForTesting();
    ASSERT_GT(helper, 0);
    // The decoder that takes the request is killed once it has taken it:
    // the helper forks the next one only then. A decode that ended first
    // is tried again.
    bool crashed = false;
    for (int attempt = 0; attempt < 3 && !crashed; ++attempt) {
        const pid_t decoder = WaitingDecoderOf(helper);
        ASSERT_GT(decoder, 0);
        std::thread request([&] { Thumbnail("/slow.png", "", status); });
        const bool taken = test::Eventually([&] {
            const std::vector<pid_t> children = LiveChildrenOf(helper);
            return std::any_of(children.begin(), children.end(),
                               [&](pid_t child) { return child != decoder; });
        });
        const bool killed = taken && !test::HasEnded(decoder) && ::kill(decoder, SIGSEGV) == 0;
        request.join();
        crashed = killed && status == "Unsupported";
    }
    EXPECT_TRUE(crashed) << "no decoder was killed while it decoded";
    Thumbnail("/b.png", "", status);
    EXPECT_EQ(status, "OK");
    // Once the helper and the decoder waiting on it have both gone (a
    // waiting decoder dies with the helper, but only an instant later).
    const pid_t waiting = WaitingDecoderOf(helper);
    ASSERT_GT(waiting, 0);
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(
        test::Eventually([&] { return test::HasEnded(helper) && test::HasEnded(waiting); }));
    const cv::Mat thumbnail = Thumbnail("/c.png", "", status);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(thumbnail.cols, 235);
    EXPECT_NE(ThumbnailHelper::Shared().PidForTesting(), helper);
}

// A decoder is forked ahead of each request and waits for it; it never
// outlives the helper, so a helper that goes leaves no process behind.
// A HEIF whose coded picture is far larger than its stated size (found by
// the thumbnail fuzzer, where decoding it under the sanitizers takes
// 2.3 GiB) is decoded within the helper's bounds (here: no sanitizers), and
// the helper serves the next picture.
TEST_F(Thumbnails, AHeifCodedFarLargerThanItsStatedSizeStaysWithinTheHelpersBounds) {
    const std::string heif =
        test::SourceFileText("tests/transfer/data/coded-larger-than-stated.heic");
    ASSERT_EQ(heif.size(), 748u);
    temp.MakeFile("storage/large.heic", heif);
    temp.MakeFile("storage/a.png", Encoded(Picture(300, 200), ".png"));
    std::string status;
    // Under the sanitizers the helper's bounds may end the decoder instead.
    const cv::Mat large = Thumbnail("/large.heic", "", status);
    EXPECT_TRUE(status == "OK" || status == "Unsupported") << status;
    if (status == "OK") EXPECT_LE(std::max(large.cols, large.rows), 235);
    const cv::Mat next = Thumbnail("/a.png", "", status);
    EXPECT_EQ(status, "OK");
    EXPECT_EQ(next.cols, 235);
}

TEST_F(Thumbnails, AWaitingDecoderGoesWithTheHelper) {
    temp.MakeFile("storage/a.png", Encoded(Picture(300, 200), ".png"));
    std::string status;
    Thumbnail("/a.png", "", status);
    ASSERT_EQ(status, "OK");
    const pid_t helper = ThumbnailHelper::Shared().PidForTesting();
    ASSERT_GT(helper, 0);
    const pid_t waiting = WaitingDecoderOf(helper);
    ASSERT_GT(waiting, 0) << "no decoder waits for the next request";
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    EXPECT_TRUE(test::Eventually([&] { return test::HasEnded(waiting); }))
        << "the waiting decoder outlived the helper";
    Thumbnail("/a.png", "", status);
    EXPECT_EQ(status, "OK");
}

// A picture asked for again is answered from the cache, not decoded again,
// until the picture changes.
TEST_F(Thumbnails, APictureAskedForAgainComesFromTheCacheUntilItChanges) {
    temp.MakeFile("storage/a.jpg", Encoded(Picture(640, 480), ".jpg"));
    const auto ask = [&] {
        std::string bytes;
        int frames = 0;
        Begin(R"({"requestType": "Thumbnail", "path": "/a.jpg"})");
        EXPECT_TRUE(ReceiveStream(bytes, frames));
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
        return bytes;
    };
    const std::string first = ask();
    ASSERT_GT(ThumbnailCache::Shared().BytesKept(), 0u);
    // With the helper gone, only the cache can answer.
    const pid_t helper = ThumbnailHelper::Shared().PidForTesting();
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(test::Eventually([&] { return test::HasEnded(helper); }));
    EXPECT_EQ(ask(), first);
    EXPECT_EQ(ThumbnailHelper::Shared().PidForTesting(), helper);
    // A changed picture is made again.
    temp.MakeFile("storage/a.jpg", Encoded(Picture(320, 480), ".jpg"));
    const std::string changed = ask();
    EXPECT_NE(changed, first);
    EXPECT_NE(ThumbnailHelper::Shared().PidForTesting(), helper);
}

} // namespace
} // namespace tesra
