// Thumbnails of the pictures phones and cameras make: HEIF (HEIC, AVIF),
// camera raw files (by their embedded preview) and JPEGs with an EXIF
// preview. Every sample is made here: HEIF with the HEIF library's own
// encoder, EXIF previews with exiftool, raw files with a small DNG writer.
#include "tests/transfer/ThumbnailFixture.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <tuple>

namespace tesra {
namespace {

using test::Encoded;
using test::Picture;
using test::Thumbnails;

// A picture of one colour (blue, green, red), to tell a preview from the
// picture it previews.
cv::Mat Plain(int width, int height, cv::Scalar colour) {
    return cv::Mat(height, width, CV_8UC3, colour);
}

const cv::Scalar kRed(20, 20, 230);

// The mean colour of the middle of a picture.
cv::Scalar MiddleColour(const cv::Mat& picture) {
    const cv::Rect middle(picture.cols / 4, picture.rows / 4, picture.cols / 2, picture.rows / 2);
    return cv::mean(picture(middle));
}

bool IsRed(const cv::Mat& picture) {
    const cv::Scalar colour = MiddleColour(picture);
    return colour[2] > 150 && colour[0] < 90 && colour[1] < 90;
}

// Whether the dark half is where `side` says ("left", "right", "top").
bool DarkOn(const cv::Mat& picture, const std::string& side) {
    cv::Mat gray;
    cv::cvtColor(picture, gray, cv::COLOR_BGR2GRAY);
    const cv::Point left(gray.cols / 4, gray.rows / 2);
    const cv::Point right(gray.cols * 3 / 4, gray.rows / 2);
    const cv::Point top(gray.cols / 2, gray.rows / 4);
    const cv::Point bottom(gray.cols / 2, gray.rows * 3 / 4);
    const cv::Point dark = side == "left" ? left : side == "right" ? right : top;
    const cv::Point light = side == "left" ? right : side == "right" ? left : bottom;
    return gray.at<unsigned char>(dark) < 100 && gray.at<unsigned char>(light) > 150;
}

// ---- HEIF, written with the library's encoder --------------------------

using HeifContext = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using HeifHandle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;

// A HEIF image of a BGR picture.
std::unique_ptr<heif_image, decltype(&heif_image_release)> HeifImage(const cv::Mat& bgr) {
    heif_image* image = nullptr;
    heif_image_create(bgr.cols, bgr.rows, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, bgr.cols, bgr.rows, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    cv::Mat rgb(bgr.rows, bgr.cols, CV_8UC3, plane, static_cast<size_t>(stride));
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return {image, heif_image_release};
}

struct HeifSample {
    cv::Mat primary;
    int orientation = 1; // as EXIF numbers it
    cv::Mat thumbnail;   // none when empty
    heif_compression_format format = heif_compression_HEVC;
};

// Writes `sample` to `path`; false when this system has no such encoder.
bool WriteHeif(const std::string& path, const HeifSample& sample) {
    static const bool initialised = heif_init(nullptr).code == heif_error_Ok; // loads plugins
    if (!initialised) return false;
    const HeifContext context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), sample.format, &encoder).code !=
        heif_error_Ok) {
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 80);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(sample.orientation);
    heif_image_handle* primary = nullptr;
    bool written = heif_context_encode_image(context.get(), HeifImage(sample.primary).get(),
                                             encoder, options, &primary)
                       .code == heif_error_Ok;
    const HeifHandle primaryHandle(primary, heif_image_handle_release);
    if (written && !sample.thumbnail.empty()) {
        // The thumbnail's own picture, fitted into a box a little smaller
        // than itself (the library makes none of a picture that fits).
        heif_image_handle* thumbnail = nullptr;
        written = heif_context_encode_thumbnail(
                      context.get(), HeifImage(sample.thumbnail).get(), primary, encoder, options,
                      std::max(sample.thumbnail.cols, sample.thumbnail.rows) * 49 / 50, &thumbnail)
                          .code == heif_error_Ok &&
                  thumbnail != nullptr;
        heif_image_handle_release(thumbnail);
    }
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    return written && heif_context_write_to_file(context.get(), path.c_str()).code == heif_error_Ok;
}

// Overwrites, in the file's first box named `box`, the `width` and `height`
// that follow its version and flags ("ispe").
std::string WithBoxSize(std::string file, const std::string& box, uint32_t side) {
    const size_t at = file.find(box);
    if (at == std::string::npos) return "";
    for (int field = 0; field < 2; ++field) {
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + field * 4 + i] = static_cast<char>(side >> (24 - 8 * i));
        }
    }
    return file;
}

// The thumbnail reference ("thmb": from, count, to) turned on itself.
std::string WithThumbnailOfItself(std::string file) {
    const size_t at = file.find("thmb");
    if (at == std::string::npos) return "";
    file[at + 8] = file[at + 4];
    file[at + 9] = file[at + 5];
    return file;
}

// ---- EXIF previews, put in with exiftool -------------------------------

bool RunQuietly(const std::string& command) {
    return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// ---- DNG, written here -------------------------------------------------

// A little-endian TIFF builder: IFDs of 12-byte entries, values placed
// after them.
class TiffWriter {
public:
    std::string bytes = std::string("II\x2A\0\0\0\0\0", 8);

    void Put16(size_t at, uint16_t value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    }
    void Put32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
    size_t Append(const std::string& data) {
        const size_t at = bytes.size();
        bytes += data;
        if (bytes.size() % 2) bytes += '\0';
        return at;
    }

    struct Entry {
        uint16_t tag;
        uint16_t type; // 1 byte, 2 ascii, 3 short, 4 long
        uint32_t count;
        uint32_t value; // inline value, or an offset for data placed outside
    };

    // Appends an IFD of `entries` (in tag order) and returns its offset.
    size_t AppendIfd(const std::vector<Entry>& entries) {
        const size_t at = bytes.size();
        bytes.resize(at + 2 + 12 * entries.size() + 4, '\0');
        Put16(at, static_cast<uint16_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const size_t entry = at + 2 + 12 * i;
            Put16(entry, entries[i].tag);
            Put16(entry + 2, entries[i].type);
            Put32(entry + 4, entries[i].count);
            if (entries[i].type == 3 && entries[i].count == 1) {
                Put16(entry + 8, static_cast<uint16_t>(entries[i].value));
            } else {
                Put32(entry + 8, entries[i].value);
            }
        }
        return at;
    }
};

// A DNG whose first IFD is a JPEG preview (`preview`) with `orientation`,
// and whose sub-IFD is a 16 x 16 raw picture of a colour filter array.
// `previewShift` moves the preview's recorded offset (past the end, say).
std::string Dng(const std::string& preview, int previewWidth, int previewHeight, int orientation,
                uint32_t previewShift = 0) {
    TiffWriter tiff;
    const size_t make = tiff.Append(std::string("Brumet\0", 7));
    const size_t model = tiff.Append(std::string("Test camera\0", 12));
    const size_t jpeg = tiff.Append(preview);
    const size_t sensor = tiff.Append(std::string(16 * 16 * 2, '\x40'));
    const size_t raw = tiff.AppendIfd({
        {0x00FE, 4, 1, 0},
        {0x0100, 4, 1, 16},
        {0x0101, 4, 1, 16},
        {0x0102, 3, 1, 16},
        {0x0103, 3, 1, 1},
        {0x0106, 3, 1, 32803},
        {0x0111, 4, 1, static_cast<uint32_t>(sensor)},
        {0x0115, 3, 1, 1},
        {0x0116, 4, 1, 16},
        {0x0117, 4, 1, 16 * 16 * 2},
        {0x828D, 3, 2, 0x00020002},
        {0x828E, 1, 4, 0x02010100},
    });
    const size_t first = tiff.AppendIfd({
        {0x00FE, 4, 1, 1},
        {0x0100, 4, 1, static_cast<uint32_t>(previewWidth)},
        {0x0101, 4, 1, static_cast<uint32_t>(previewHeight)},
        {0x0102, 3, 1, 8},
        {0x0103, 3, 1, 7},
        {0x0106, 3, 1, 6},
        {0x010F, 2, 7, static_cast<uint32_t>(make)},
        {0x0110, 2, 12, static_cast<uint32_t>(model)},
        {0x0111, 4, 1, static_cast<uint32_t>(jpeg) + previewShift},
        {0x0112, 3, 1, static_cast<uint32_t>(orientation)},
        {0x0115, 3, 1, 3},
        {0x0116, 4, 1, static_cast<uint32_t>(previewHeight)},
        {0x0117, 4, 1, static_cast<uint32_t>(preview.size())},
        {0x014A, 4, 1, static_cast<uint32_t>(raw)},
        {0xC612, 1, 4, 0x00000401},
        {0xC614, 2, 12, static_cast<uint32_t>(model)},
    });
    tiff.Put32(4, static_cast<uint32_t>(first));
    return tiff.bytes;
}

// ---- the tests -----------------------------------------------------------

class CameraPictures : public Thumbnails {
protected:
    struct Expected {
        std::string path;
        std::string box;
        int width;
        int height;
        std::string dark; // "left", "right", "top", or "" for red (a preview)
    };

    void Check(const std::vector<Expected>& cases) {
        for (const auto& c : cases) {
            const cv::Mat thumbnail = ThumbnailOfSize(c.path, c.box, c.width, c.height);
            if (thumbnail.empty()) continue;
            if (c.dark.empty()) {
                EXPECT_TRUE(IsRed(thumbnail)) << c.path << c.box << ": not the preview";
            } else {
                EXPECT_TRUE(DarkOn(thumbnail, c.dark)) << c.path << c.box << ": not " << c.dark;
            }
        }
    }
};

// Upright, within the box, and from the file's own thumbnail image only
// when that covers what the box needs of the picture.
TEST_F(CameraPictures, HeifPicturesComeOutUprightFromTheImageTheBoxNeeds) {
    const struct {
        std::string name;
        HeifSample sample;
    } samples[] = {
        {"plain.heic", {Picture(400, 200), 1, {}, heif_compression_HEVC}},
        {"turned.heic", {Picture(400, 200), 6, {}, heif_compression_HEVC}},
        {"mirrored.heic", {Picture(400, 200), 2, {}, heif_compression_HEVC}},
        {"thumbnail.heic", {Picture(800, 400), 1, Plain(204, 102, kRed), heif_compression_HEVC}},
        {"picture.avif", {Picture(400, 200), 1, {}, heif_compression_AV1}},
    };
    for (const auto& s : samples) {
        ASSERT_TRUE(WriteHeif(root + "/" + s.name, s.sample)) << "no encoder for " << s.name;
    }
    Check({
        {"/plain.heic", "", 235, 117, "left"},
        {"/turned.heic", "", 117, 235, "top"},
        {"/mirrored.heic", R"(, "maxWidth": 100, "maxHeight": 100)", 100, 50, "right"},
        {"/thumbnail.heic", R"(, "maxWidth": 160, "maxHeight": 160)", 160, 80, ""},
        {"/thumbnail.heic", R"(, "maxWidth": 512, "maxHeight": 512)", 512, 256, "left"},
        {"/picture.avif", "", 235, 117, "left"},
    });
}

// A JPEG's EXIF preview serves when it has the picture's shape and is at
// least as large as what the box needs; the size a box gets never changes.
TEST_F(CameraPictures, AnExifPreviewServesOnlyWhatItCovers) {
    temp.MakeFile("storage/photo.jpg", Encoded(Picture(4000, 3000), ".jpg"));
    temp.MakeFile("storage/turned.jpg", Encoded(Picture(4000, 3000), ".jpg"));
    temp.MakeFile("storage/other-shape.jpg", Encoded(Picture(4000, 3000), ".jpg"));
    temp.MakeFile("preview.jpg", Encoded(Plain(320, 240, kRed), ".jpg"));
    temp.MakeFile("wide.jpg", Encoded(Plain(320, 200, kRed), ".jpg"));
    for (const auto& [photo, preview, orientation] : {std::tuple{"photo.jpg", "preview.jpg", 1},
                                                      {"turned.jpg", "preview.jpg", 6},
                                                      {"other-shape.jpg", "wide.jpg", 1}}) {
        ASSERT_TRUE(RunQuietly(
            "exiftool -q -overwrite_original '-ThumbnailImage<=" + temp.Path(preview) +
            "' -Orientation#=" + std::to_string(orientation) + " '" + root + "/" + photo + "'"))
            << "exiftool could not put a preview in " << photo;
    }
    Check({
        {"/photo.jpg", R"(, "maxWidth": 160, "maxHeight": 160)", 160, 120, ""},
        {"/photo.jpg", R"(, "maxWidth": 320, "maxHeight": 320)", 320, 240, ""},
        {"/photo.jpg", R"(, "maxWidth": 400, "maxHeight": 400)", 400, 300, "left"},
        {"/turned.jpg", R"(, "maxWidth": 160, "maxHeight": 160)", 120, 160, ""},
        {"/turned.jpg", R"(, "maxWidth": 512, "maxHeight": 512)", 384, 512, "top"},
        {"/other-shape.jpg", R"(, "maxWidth": 160, "maxHeight": 160)", 160, 120, "left"},
    });
}

// A raw file gives its embedded preview, turned by the file's orientation.
TEST_F(CameraPictures, RawFilesGiveTheirPreviewUpright) {
    const std::string preview = Encoded(Picture(640, 480), ".jpg");
    temp.MakeFile("storage/plain.dng", Dng(preview, 640, 480, 1));
    temp.MakeFile("storage/turned.dng", Dng(preview, 640, 480, 6));
    Check({
        {"/plain.dng", "", 235, 176, "left"},
        {"/turned.dng", "", 176, 235, "top"},
    });
}

// Files made to mislead the readers are answered, never decoded past the
// limit, and leave the helper serving.
TEST_F(CameraPictures, HostileFilesAreAnsweredAndTheHelperServesOn) {
    ASSERT_TRUE(WriteHeif(temp.Path("real.heic"),
                          {Picture(400, 200), 1, Plain(200, 100, kRed), heif_compression_HEVC}));
    const std::string heic = temp.Read("real.heic");
    temp.MakeFile("storage/bomb.heic", WithBoxSize(heic, "ispe", 30000));
    temp.MakeFile("storage/own-thumbnail.heic", WithThumbnailOfItself(heic));
    const std::string preview = Encoded(Picture(640, 480), ".jpg");
    temp.MakeFile("storage/preview-past-the-end.dng", Dng(preview, 640, 480, 1, 1u << 30));
    temp.MakeFile("storage/preview-claims-more.dng", Dng(preview, 30000, 30000, 1));
    temp.MakeFile("storage/photo.jpg", Encoded(Picture(400, 300), ".jpg"));
    const struct {
        std::string path;
        std::vector<std::string> answers;
    } cases[] = {
        {"/bomb.heic", {"InvalidPictureSize"}},
        {"/own-thumbnail.heic", {"OK", "Unsupported"}},
        {"/preview-past-the-end.dng", {"Unsupported"}},
        {"/preview-claims-more.dng", {"InvalidPictureSize", "Unsupported", "OK"}},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(temp.Read("storage" + c.path).empty()) << c.path << " was not made";
        std::string status;
        Thumbnail(c.path, R"(, "maxWidth": 160, "maxHeight": 160)", status);
        EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), status), c.answers.end())
            << c.path << ": " << status;
        Thumbnail("/photo.jpg", "", status);
        EXPECT_EQ(status, "OK") << "after " << c.path;
    }
}

} // namespace
} // namespace tesra
