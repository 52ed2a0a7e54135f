#include "transfer/Thumbnail.h"
#include "tests/transfer/TransferFixture.h"
#include "transfer/JpegHeader.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace tesra {
namespace {

using test::HandlerEnd;

// A picture whose left half is dark and right half light, so that a turn
// shows in the result.
cv::Mat Picture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::rectangle(picture, cv::Rect(width / 2, 0, width - width / 2, height),
                  cv::Scalar(230, 230, 230), cv::FILLED);
    return picture;
}

std::string Encoded(const cv::Mat& picture, const std::string& extension) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, picture, bytes);
    return std::string(bytes.begin(), bytes.end());
}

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

class Thumbnails : public test::TransferFixture {
protected:
    // Asks for a thumbnail; the picture that came back, or its status.
    cv::Mat Thumbnail(const std::string& path, const std::string& box, std::string& status) {
        Begin(R"({"requestType": "Thumbnail", "path": ")" + path + "\"" + box + "}");
        std::string bytes;
        std::string payload;
        status.clear();
        while (harness->loopback.ReadFrame(payload) && !payload.empty()) {
            if (bytes.empty() && payload[0] == '{') {
                status = StatusOf(payload);
                break;
            }
            bytes += payload;
        }
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
        if (!status.empty()) return cv::Mat();
        status = "OK";
        return cv::imdecode(std::vector<unsigned char>(bytes.begin(), bytes.end()),
                            cv::IMREAD_COLOR);
    }
};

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
    for (const auto& c : cases) {
        std::string status;
        const cv::Mat thumbnail = Thumbnail(c.path, c.box, status);
        ASSERT_EQ(status, "OK") << c.path << c.box;
        EXPECT_EQ(thumbnail.cols, c.width) << c.path << c.box;
        EXPECT_EQ(thumbnail.rows, c.height) << c.path << c.box;
    }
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

TEST_F(Thumbnails, TheSameRequestTwiceGivesTheSameBytes) {
    temp.MakeFile("storage/a.jpg", Encoded(Picture(640, 480), ".jpg"));
    std::string first;
    std::string second;
    for (std::string* bytes : {&first, &second}) {
        Begin(R"({"requestType": "Thumbnail", "path": "/a.jpg"})");
        int frames = 0;
        ASSERT_TRUE(ReceiveStream(*bytes, frames));
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(harness->WaitForEnd(), HandlerEnd::Completed);
    }
    EXPECT_EQ(first, second);
    EXPECT_TRUE(temp.Has("storage/.brumet/tmp/thumbnails/" + Sha256Hex(root + "/a.jpg")));
}

} // namespace
} // namespace tesra
