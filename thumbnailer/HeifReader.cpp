/*
 * Decodes a HEIF picture through libheif into an OpenCV BGR matrix for a thumbnail box. ReadHeif
 * checks the first bytes, opens the container, checks the sizes it declares, and only then decodes
 * either a stored thumbnail that covers the box or the primary image. A size over the limit gives
 * Refused, while a failure to recognise, open or decode gives NotMine. The libheif objects are
 * held in unique_ptrs with their own release functions, so early returns free them.
 */
#include "thumbnailer/HeifReader.h"

#include <libheif/heif.h>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <memory>
#include <vector>

namespace tesra {

namespace {

using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;

// Whether the file starts as a HEIF file does (its "ftyp" box).
bool LooksLikeHeif(const std::string& source) {
    std::ifstream in(source, std::ios::binary);
    unsigned char head[32] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = static_cast<int>(in.gcount());
    // A file that can't be opened or is shorter than 12 bytes stops here. Only a definite no from
    // libheif does too: an unsure or unsupported type goes on to the full parse.
    return got >= 12 && heif_check_filetype(head, got) != heif_filetype_no;
}

PictureSize SizeOf(const heif_image_handle* handle) {
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

bool IsUsable(PictureSize size) { return size.width > 0 && size.height > 0 && !size.IsTooLarge(); }

// The smallest thumbnail image of the primary image's shape that covers
// what the box needs of it, or none.
Handle CoveringThumbnail(const heif_image_handle* primary, PictureSize full, PictureSize target) {
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0) return Handle(nullptr, heif_image_handle_release);
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Handle best(nullptr, heif_image_handle_release);
    uint64_t bestPixels = 0;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[static_cast<size_t>(i)], &raw).code !=
            heif_error_Ok) {
            // One unreadable thumbnail rules out neither the others nor the primary image.
            continue;
        }
        Handle thumbnail(raw, heif_image_handle_release);
        const PictureSize size = SizeOf(raw);
        const uint64_t pixels = static_cast<uint64_t>(size.width) * size.height;
        // For a 320x240 target and thumbnails of 160x120, 640x480 and 320x240, the first is too
        // small, the second is taken at 307200 pixels and the third replaces it at 76800. Among
        // equals the first listed stays.
        if (IsUsable(size) && HasTheShapeOf(size, full) && size.width >= target.width &&
            size.height >= target.height && (!best || pixels < bestPixels)) {
            best = std::move(thumbnail);
            bestPixels = pixels;
        }
    }
    return best;
}

// The image of `handle`, transformations applied, as 8-bit BGR.
bool Decode(const heif_image_handle* handle, cv::Mat& picture) {
    heif_image* raw = nullptr;
    if (heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok) {
        return false;
    }
    const Image image(raw, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(raw, heif_channel_interleaved);
    const int height = heif_image_get_height(raw, heif_channel_interleaved);
    // Rows may be padded, so a stride above width * 3 is fine; a smaller one could not hold a row.
    if (plane == nullptr || width <= 0 || height <= 0 || stride < width * 3) return false;
    // Wraps libheif's pixels without copying them, so it is valid only while `image` lives. The
    // conversion writes to the memory of `picture`, which outlasts it.
    const cv::Mat rgb(height, width, CV_8UC3, const_cast<uint8_t*>(plane),
                      static_cast<size_t>(stride));
    cv::cvtColor(rgb, picture, cv::COLOR_RGB2BGR);
    return true;
}

} // namespace

void WarmUpHeif() { heif_init(nullptr); }

Read ReadHeif(const std::string& source, int maxWidth, int maxHeight, cv::Mat& picture,
              PictureSize& full) {
    if (!LooksLikeHeif(source)) return Read::NotMine;
    const Context context(heif_context_alloc(), heif_context_free);
    if (!context ||
        heif_context_read_from_file(context.get(), source.c_str(), nullptr).code != heif_error_Ok) {
        return Read::NotMine;
    }
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) {
        return Read::NotMine;
    }
    const Handle primary(raw, heif_image_handle_release);
    full = SizeOf(raw);
    // These are the sizes before rotation and cropping, `full` the one after. A crop can make a
    // large coded image look small, so both must pass before decoding.
    const PictureSize stored = {heif_image_handle_get_ispe_width(raw),
                                heif_image_handle_get_ispe_height(raw)};
    if (full.IsTooLarge() || stored.IsTooLarge()) return Read::Refused;
    if (full.width <= 0 || full.height <= 0) return Read::NotMine;
    const Handle thumbnail = CoveringThumbnail(raw, full, ScaledSize(full, maxWidth, maxHeight));
    return Decode(thumbnail ? thumbnail.get() : raw, picture) ? Read::Decoded : Read::NotMine;
}

} // namespace tesra
