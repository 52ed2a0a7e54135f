#pragma once

#include "link/ReleasePolicy.h"

namespace tesra {

// A release announced on a link starts the self-update: the request waits
// for the check, is answered UpdateInProgress while another link's update
// runs, and the process ends once the installer has started.
class SelfUpdatePolicy : public IReleasePolicy {
public:
    ReleaseStep OnAnnouncedRelease(const std::string& release) override;
};

} // namespace tesra
