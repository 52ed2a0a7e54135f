#include "link/LinkSet.h"

#include <set>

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
        std::lock_guard<std::mutex> guard(linksLock_);
        links_.push_back(std::move(link));
    }
}

// The links are stopped outside the lock: a link's own thread may be
// waiting for it to end a revoked share's request.
void LinkSet::Stop() {
    std::vector<std::shared_ptr<Connection>> stopping;
    {
        std::lock_guard<std::mutex> guard(linksLock_);
        stopping.swap(links_);
    }
    for (auto& link : stopping) {
        link->Stop();
    }
}

size_t LinkSet::Size() const {
    std::lock_guard<std::mutex> guard(linksLock_);
    return links_.size();
}

std::vector<std::shared_ptr<Connection>> LinkSet::Running() const {
    std::lock_guard<std::mutex> guard(linksLock_);
    return links_;
}

void LinkSet::EndRequestsThrough(const std::vector<std::string>& shareIds) {
    if (shareIds.empty()) return;
    const std::set<std::string> revoked(shareIds.begin(), shareIds.end());
    for (auto& link : Running()) {
        link->EndRequestsThrough(revoked);
    }
}

} // namespace tesra
