#pragma once

#include "api/IRequest.h"

namespace tesra {

// Downloads a release's installer over HTTPS into a folder, streaming it to
// disk in 8192-byte blocks.
class RequestDownload : public IRequest {
public:
    // Not used: a download needs its address and folder.
    StatusCode Run() override { return StatusCode::NoEffect; }
    // OK with the file's path; HttpError, HttpException or
    // FailedToOpenFileForWrite.
    StatusCode Run(const std::string& url, const std::string& folder, std::string& path);
};

} // namespace tesra
