#pragma once

#include "link/Frame.h"
#include "transfer/PartCipher.h"

#include <string>

namespace tesra::test {

// The bytes a remote client sends for whole requests, so that a
// conversation can be sent in one piece (the link serves them in order).
namespace conversation {

inline constexpr size_t kPartSize = 4 * 1024 * 1024;

inline std::string RequestText(const std::string& type, const std::string& path,
                               const std::string& more = "") {
    return R"({"requestType": ")" + type + R"(", "path": ")" + path + "\"" + more + "}";
}

inline std::string Request(const std::string& type, const std::string& path,
                           const std::string& more = "") {
    return MakeFrame(RequestText(type, path, more));
}

// A request made through the share `shareId`: its member added last.
inline std::string WithShare(const std::string& request, const std::string& shareId) {
    return request.substr(0, request.size() - 1) + R"(, "sharedOperationId": ")" + shareId + "\"}";
}

// Every JSON request frame of a conversation made through the share (as it
// is without one).
inline std::string InShare(const std::string& bytes, const std::string& shareId) {
    if (shareId.empty()) return bytes;
    std::string scoped;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = DecodeFrameLength(reinterpret_cast<const unsigned char*>(&bytes[at]));
        const std::string payload = bytes.substr(at + kFrameHeaderSize, length);
        const bool request = payload.rfind("{\"requestType\"", 0) == 0;
        scoped += MakeFrame(request ? WithShare(payload, shareId) : payload);
        at += kFrameHeaderSize + length;
    }
    return scoped;
}

// A request whose reply nothing else gives (a plain OK reply looks the same
// for many requests): it marks the end of a conversation.
inline constexpr const char* kEndPath = "/end-of-conversation";

inline std::string EndMarker() {
    return MakeFrame(std::string(R"({"requestType": "Meta", "paths": [{"path": ")") + kEndPath +
                     "\"}]}");
}

inline bool IsEndMarkerReply(const std::string& frame) {
    return frame.rfind("{", 0) == 0 &&
           frame.find(std::string("\"path\": \"") + kEndPath + "\"") != std::string::npos;
}

// A streamed upload: the request, the content in frames and the end frame.
inline std::string StreamedUpload(const std::string& path, const std::string& content) {
    std::string bytes = Request("Upload", path, R"(, "overwrite": "1")");
    for (size_t at = 0; at < content.size(); at += kPartSize)
        bytes += MakeFrame(content.substr(at, kPartSize));
    return bytes + MakeEndFrame();
}

// An upload in enciphered parts, from StartUpload to FinishUpload.
inline std::string PartsUpload(const std::string& key, const std::string& path,
                               const std::string& content) {
    std::string bytes = Request("StartUpload", path);
    for (size_t at = 0; at < content.size() || at == 0; at += kPartSize) {
        std::string part;
        EncryptPart(key, content.substr(at, kPartSize), part);
        bytes += Request("UploadPart", path) + MakeFrame(part) + MakeEndFrame();
        if (content.empty()) break;
    }
    return bytes + Request("FinishUpload", path, R"(, "overwrite": "1")");
}

// A download in parts: StartDownload, a DownloadPart for each part of a
// file of `size` bytes and one more, answered EndOfFile.
inline std::string PartsDownload(const std::string& path, size_t size) {
    std::string bytes = Request("StartDownload", path);
    for (size_t at = 0; at < size; at += kPartSize)
        bytes += Request("DownloadPart", path);
    return bytes + Request("DownloadPart", path);
}

inline std::string Items(const std::string& type, const std::string& items) {
    return MakeFrame(R"({"requestType": ")" + type + R"(", "paths": [)" + items + "]}");
}

inline std::string Pair(const std::string& from, const std::string& to) {
    return R"({"path": ")" + from + R"(", "destinationPath": ")" + to + R"(", "overwrite": "1"})";
}

} // namespace conversation
} // namespace tesra::test
