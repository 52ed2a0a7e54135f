#pragma once

// Thumbnails asked for through the real links and the real helper, and
// the pictures the tests make for them.
#include "tests/transfer/TransferFixture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace tesra::test {

// A picture whose left half is dark and right half light, so that a turn
// shows in the result.
inline cv::Mat Picture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3, cv::Scalar(30, 30, 30));
    cv::rectangle(picture, cv::Rect(width / 2, 0, width - width / 2, height),
                  cv::Scalar(230, 230, 230), cv::FILLED);
    return picture;
}

inline std::string Encoded(const cv::Mat& picture, const std::string& extension) {
    std::vector<unsigned char> bytes;
    cv::imencode(extension, picture, bytes);
    return std::string(bytes.begin(), bytes.end());
}

class Thumbnails : public TransferFixture {
protected:
    // Asks for a thumbnail; the picture that came back, or its status.
    cv::Mat Thumbnail(const std::string& path, const std::string& box, std::string& status) {
        Begin(R"({"requestType": "Thumbnail", "path": ")" + path + "\"" + box + "}");
        std::string bytes;
        std::string payload;
        status.clear();
        while (harness->link.ReadFrame(payload) && !payload.empty()) {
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

    // The thumbnail of `path` in `box`, expected made at `width` x `height`;
    // empty when it was not made.
    cv::Mat ThumbnailOfSize(const std::string& path, const std::string& box, int width,
                            int height) {
        std::string status;
        cv::Mat thumbnail = Thumbnail(path, box, status);
        EXPECT_EQ(status, "OK") << path << box;
        EXPECT_EQ(thumbnail.cols, width) << path << box;
        EXPECT_EQ(thumbnail.rows, height) << path << box;
        return thumbnail;
    }
};

} // namespace tesra::test
