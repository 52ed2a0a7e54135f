#include "api/SelfUpdatePolicy.h"

#include "api/Updater.h"
#include "platform/Logging.h"

namespace tesra {

ReleaseStep SelfUpdatePolicy::OnAnnouncedRelease(const std::string& release) {
    switch (Updater::CheckAndInstallUpdate(release)) {
    case StatusCode::UpdateInProgress: return ReleaseStep::AnswerUpdateInProgress;
    case StatusCode::ApplicationRestartNecessary: return ReleaseStep::EndProcess;
    case StatusCode::OK:
        // The service knows no other release after all.
        LOG(trace) << "Update OK!";
        return ReleaseStep::Serve;
    default: return ReleaseStep::Serve; // a failed update: logged by the updater, served
    }
}

} // namespace tesra
