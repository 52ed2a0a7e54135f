#include "link/LinkSet.h"

#include "app/Config.h"
#include "files/FileQueries.h"

namespace tesra {

void LinkSet::SetFeedbackManager(std::shared_ptr<FeedbackManager> feedback) {
    feedback_ = std::move(feedback);
}

void LinkSet::Start() {
    if (!Exists(Config::GetDirectoryToSync()) && feedback_) {
        feedback_->NotifyDialogError(
            "The storage folder doesn't exist. Please set a valid folder!");
    }
    for (int i = 0; i < kLinkCount; ++i) {
        auto link = std::make_shared<Connection>();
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
