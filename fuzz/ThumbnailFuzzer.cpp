// Files given to the thumbnail decoder, as the confined helper reads them:
// by a descriptor's /proc/self/fd name, with the helper's pixel limit and
// reader options. The oracle: no crash, and a thumbnail made is a JPEG no
// larger than the box.
#include "fuzz/FuzzCheck.h"
#include "thumbnailer/ThumbnailDecoder.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBox = 64;

int SourceFile() {
    static const int fd = ::memfd_create("thumbnail-source", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    // The image reader reads its pixel limit when it loads: the fuzzer
    // starts itself again with it set, as the program starts the helper.
    const std::string limit = std::to_string(tesra::kMaxThumbnailSourcePixels);
    const char* set = std::getenv(tesra::kPixelLimitVariable);
    if (set == nullptr || limit != set) {
        ::setenv(tesra::kPixelLimitVariable, limit.c_str(), 1);
        ::execv("/proc/self/exe", *argv);
        std::abort();
    }
    ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", tesra::kVideoReaderOptions, 1);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    tesra::WarmUpDecoders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = SourceFile();
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::ftruncate(fd, 0) == 0 &&
               ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
    std::vector<unsigned char> jpeg;
    const auto outcome =
        tesra::DecodeThumbnail("/proc/self/fd/" + std::to_string(fd), kBox, kBox, jpeg);
    if (outcome == tesra::ThumbnailOutcome::Made) {
        FUZZ_CHECK(jpeg.size() > 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
        FUZZ_CHECK(jpeg.size() < 1u << 20);
        // What was made decodes, as a JPEG, to a picture inside the box.
        const cv::Mat made = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
        FUZZ_CHECK(!made.empty());
        FUZZ_CHECK(made.cols >= 1 && made.cols <= kBox && made.rows >= 1 && made.rows <= kBox);
    }
    return 0;
}
