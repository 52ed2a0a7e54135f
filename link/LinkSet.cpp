#include "link/LinkSet.h"

namespace tesra {

void LinkSet::SetFeedbackManager(std::shared_ptr<FeedbackManager> feedback) {
    feedback_ = std::move(feedback);
}

void LinkSet::SetSettings(LinkSettings settings) { settings_ = std::move(settings); }

void LinkSet::Start() {
    const bool storageThere = settings_.scopes && settings_.scopes->StorageFolderExists();
    if (!storageThere && feedback_) {
        feedback_->NotifyDialogError(
            "The storage folder doesn't exist. Please set a valid folder!");
    }
    // Visitors never hold every link: the owner always finds one.
    settings_.occupancy = std::make_shared<LinkOccupancy>(kLinkCount);
    for (int i = 0; i < kLinkCount; ++i) {
        auto link = std::make_shared<Connection>(settings_);
        link->SetFeedbackManager(feedback_);
        link->Start();
        links_.push_back(std::move(link));
    }
}

void LinkSet::Stop() {
    for (auto& link : links_) {
        link->Stop();
    }
    links_.clear();
}

} // namespace tesra
