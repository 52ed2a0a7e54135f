/*
 * Plays the remote client over a BenchLink, one function for each kind of transfer or question.
 * Request builds the JSON text, and Ask sends one and compares the status that comes back; the
 * transfers combine these with raw frames. A function that succeeds has read its answer to the
 * end, because a frame left over would be taken for the reply to the next request.
 */
#include "bench/relay/Cases.h"

namespace tesra::bench {

namespace {

std::string Request(const std::string& type, const std::string& path,
                    const std::string& extra = "") {
    // `extra` lands before the closing brace, so it has to start with a comma. Nothing is escaped:
    // a path may hold no quotes or backslashes. The space after each colon matters, as the minimal
    // link searches for exactly that spacing.
    return R"({"requestType": ")" + type + R"(", "path": ")" + path + "\"" + extra + "}";
}

bool Ask(BenchLink& link, const std::string& request, const std::string& expected) {
    std::string status;
    return link.SendFrame(request) && link.ReadStatus(status) && status == expected;
}

} // namespace

bool DownloadStreamed(BenchLink& link, const std::string& path, uint64_t& bytes) {
    return link.SendFrame(Request("Download", path)) && link.ReadFramesToEnd(bytes);
}

bool UploadStreamed(BenchLink& link, const std::string& path, const std::string& block,
                    size_t blocks) {
    if (!link.SendFrame(Request("Upload", path, R"(, "overwrite": "1")"))) return false;
    for (size_t i = 0; i < blocks; ++i) {
        if (!link.SendFrame(block)) return false;
    }
    // The link handles requests in order, so the "Meta" is answered only once the upload is done,
    // and its reply also marks the end of the time to measure.
    return link.SendEndFrame() && Ask(link, Request("Meta", path), "OK");
}

bool DownloadInParts(BenchLink& link, const std::string& path, uint64_t& bytes) {
    bytes = 0;
    if (!Ask(link, Request("StartDownload", path), "OK")) return false;
    const std::string next = Request("DownloadPart", path);
    std::string status;
    std::string part;
    for (;;) {
        if (!link.SendFrame(next) || !link.ReadStatus(status)) return false;
        if (status == "EndOfFile") return true;
        // After an "OK" exactly one raw frame follows, with no end frame behind it.
        if (status != "OK" || !link.ReadFrame(part)) return false;
        bytes += part.size();
    }
}

bool UploadInParts(BenchLink& link, const std::string& path, const std::string& part,
                   size_t parts) {
    if (!Ask(link, Request("StartUpload", path), "OK")) return false;
    const std::string next = Request("UploadPart", path);
    for (size_t i = 0; i < parts; ++i) {
        // Unlike a downloaded part, an uploaded one is closed by an end frame. The status is
        // awaited before the next part goes out, so one part at a time is under way.
        if (!link.SendFrame(next) || !link.SendFrame(part) || !link.SendEndFrame()) return false;
        std::string status;
        if (!link.ReadStatus(status) || status != "OK") return false;
    }
    return Ask(link, Request("FinishUpload", path, R"(, "overwrite": "1")"), "OK");
}

bool HashOneFile(BenchLink& link, const std::string& path) {
    return Ask(link, Request("Hash", path), "OK");
}

// The reply can be tens of megabytes: only its two counted members are
// looked up, so that reading it costs the measuring side next to nothing.
bool ListRecursive(BenchLink& link, const std::string& path, size_t& entries) {
    // Read into the link's own buffer, so a large reply finds room left by an earlier one.
    std::string& reply = link.Buffer();
    if (!link.SendFrame(Request("List", path, R"(, "recursive": true)")) ||
        !link.ReadFrame(reply) || reply.find(R"("status": "OK")") == std::string::npos) {
        return false;
    }
    const std::string count = R"("pathCount": ")";
    const size_t at = reply.find(count);
    // The count is a quoted number, and stoul stops at its closing quote: `10100", "pa` becomes
    // 010100 and gives 10100. The leading 0 keeps stoul from throwing when no digit follows.
    entries = at == std::string::npos ? 0 : std::stoul("0" + reply.substr(at + count.size(), 12));
    return true;
}

bool Thumbnail(BenchLink& link, const std::string& path, int side, uint64_t& bytes) {
    const std::string size = std::to_string(side);
    if (!link.SendFrame(
            Request("Thumbnail", path, R"(, "maxWidth": )" + size + R"(, "maxHeight": )" + size))) {
        return false;
    }
    // A thumbnail is a JPEG: a status in its place (a picture that could not
    // be made) fails the case instead of counting as one made.
    bytes = 0;
    bool jpeg = false;
    std::string frame;
    while (link.ReadFrame(frame)) {
        // An end frame with nothing before it leaves `jpeg` false, so an empty answer fails too.
        if (frame.empty()) return jpeg;
        // Only the first frame is tested, as `bytes` is above 0 afterwards. FF D8 is the marker
        // that opens a JPEG.
        if (bytes == 0) jpeg = frame.size() >= 2 && frame[0] == '\xFF' && frame[1] == '\xD8';
        bytes += frame.size();
    }
    return false;
}

} // namespace tesra::bench
