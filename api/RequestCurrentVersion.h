#pragma once

#include "api/IRequest.h"

namespace tesra {

// "/latest-release": the version, installer address and installer digest
// of the current release.
class RequestCurrentVersion : public IRequest {
public:
    StatusCode Run() override;

    const std::string& GetName() const { return name_; }
    const std::string& GetUrl() const { return url_; }
    std::string GetChecksum() const;

private:
    std::string name_;
    std::string url_;
    std::string checksum_;
};

} // namespace tesra
