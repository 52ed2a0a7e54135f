#pragma once

#include "bench/relay/BenchLink.h"

#include <cstdint>
#include <string>

namespace tesra::bench {

// The requests a remote client sends, each carried to its last byte. False
// when the link failed or the answer was not the expected one.

// "Download": the file's raw frames up to the end frame.
bool DownloadStreamed(BenchLink& link, const std::string& path, uint64_t& bytes);
// "Upload" of `blocks` copies of `block`, confirmed by a "Meta" afterwards
// (a streamed upload answers nothing on success).
bool UploadStreamed(BenchLink& link, const std::string& path, const std::string& block,
                    size_t blocks);
// "StartDownload", then "DownloadPart" until "EndOfFile"; the enciphered
// bytes received.
bool DownloadInParts(BenchLink& link, const std::string& path, uint64_t& bytes);
// "StartUpload", `parts` times "UploadPart" with the enciphered `part`, then
// "FinishUpload".
bool UploadInParts(BenchLink& link, const std::string& path, const std::string& part, size_t parts);
// "Hash" of one file.
bool HashOneFile(BenchLink& link, const std::string& path);
// Recursive "List" of a folder; the number of entries it named.
bool ListRecursive(BenchLink& link, const std::string& path, size_t& entries);
// "Thumbnail" of a picture; the thumbnail's bytes. False when the reply is
// not a JPEG.
bool Thumbnail(BenchLink& link, const std::string& path, int side, uint64_t& bytes);

} // namespace tesra::bench
